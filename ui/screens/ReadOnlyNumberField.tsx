interface ReadOnlyNumberFieldProps {
  caption: string;
  value: unknown;
}

/** A figure the service manages: shown, never edited. */
export function ReadOnlyNumberField({ caption, value }: ReadOnlyNumberFieldProps) {
  return (
    <label class="flex flex-col">
      <span class="text-sm font-medium text-gray-700">{caption}</span>
      <input
        type="number"
        disabled
        class="mt-1 cursor-not-allowed rounded-md border border-gray-200 bg-gray-100 p-2 text-gray-500"
        value={value === undefined || value === null ? '' : String(value)}
      />
    </label>
  );
}
