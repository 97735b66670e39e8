import { useState } from 'preact/hooks';
import { PlainButton } from '../theme/Button';
import { withValue } from '../theme/withValue';

interface SecretInputProps {
  value: string;
  onValue: (value: string) => void;
  placeholder: string;
  /** Classes of the text field itself. */
  inputClass: string;
  /** Extra classes of the row holding field and button. */
  class?: string;
  'aria-label'?: string;
}

/** A credential field: masked until the user asks to see it, never offered to the browser's autofill. */
export function SecretInput({ value, onValue, placeholder, inputClass, class: rowClass = '', ...aria }: SecretInputProps) {
  const [shown, setShown] = useState(false);
  const field = {
    autocomplete: 'off',
    spellcheck: false,
    class: `min-w-0 flex-1 ${inputClass}`,
    placeholder,
    value,
    onInput: withValue(onValue),
    ...aria,
  };
  return (
    <div class={`flex gap-2 ${rowClass}`}>
      {/* Both branches patch the same element, so focus and caret survive the switch. */}
      {shown ? <input type="text" {...field} /> : <input type="password" {...field} />}
      <PlainButton
        class="shrink-0 rounded-md border border-gray-300 bg-white px-3 text-xs font-medium text-gray-700 transition hover:bg-gray-100"
        aria-label={shown ? 'Hide token' : 'Show token'}
        onClick={() => setShown(!shown)}
      >
        {shown ? 'Hide' : 'Show'}
      </PlainButton>
    </div>
  );
}
