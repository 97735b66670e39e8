import { Captioned, fieldValue } from './LabeledInput';

interface ReadOnlyNumberFieldProps {
  caption: string;
  value: unknown;
}

/** A figure the service manages: shown, never edited. */
export function ReadOnlyNumberField({ caption, value }: ReadOnlyNumberFieldProps) {
  return (
    <Captioned caption={caption}>
      <input
        type="number"
        disabled
        class="mt-1 cursor-not-allowed rounded-md border border-gray-200 bg-gray-100 p-2 text-gray-500"
        value={fieldValue(value)}
      />
    </Captioned>
  );
}
