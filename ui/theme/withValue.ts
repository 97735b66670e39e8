/** An input or change handler that hands the field's value on to `take`. */
export const withValue = (take: (value: string) => void) => (event: Event) =>
  take((event.currentTarget as HTMLInputElement | HTMLSelectElement).value);
