import type { ComponentChildren } from 'preact';
import { withValue } from '../theme/withValue';
import { ContactWarning } from './ContactWarning';
import { SecretInput } from './SecretInput';

/** 'secret' is a credential: a masked text field with a button to reveal it. */
export type FieldType = 'email' | 'tel' | 'text' | 'secret';

interface LabeledInputProps {
  caption: string;
  type: FieldType;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  warning?: string;
}

const FIELD = 'rounded-md border border-gray-300 p-2 focus-ring transition';

/** A stored value as its field shows it; a member the service left out shows empty. */
export function fieldValue(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** The configuration's caption above a field, which the label names. */
export function Captioned({ caption, children }: { caption: string; children: ComponentChildren }) {
  return (
    <label class="flex flex-col">
      <span class="text-sm font-medium text-gray-700">{caption}</span>
      {children}
    </label>
  );
}

/** A caption above an editable field that reports every change of its value. */
export function LabeledInput({ caption, type, value, onChange, placeholder, warning }: LabeledInputProps) {
  // The warning stays outside the label, whose text is the field's name.
  return (
    <div class="flex flex-col">
      <Captioned caption={caption}>
        {type === 'secret' ? (
          // The toggle button sits inside the label too; naming the field directly keeps "Show token" out of its name.
          <SecretInput
            class="mt-1"
            inputClass={FIELD}
            aria-label={caption}
            value={value}
            onValue={onChange}
            placeholder={placeholder}
          />
        ) : (
          <input
            // Preact's input typing wants one literal type per element; all three are plain text fields.
            type={type as 'text'}
            class={`mt-1 ${FIELD}`}
            value={value}
            placeholder={placeholder}
            onInput={withValue(onChange)}
          />
        )}
      </Captioned>
      <ContactWarning text={warning} />
    </div>
  );
}
