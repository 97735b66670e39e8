/** A count with the digit grouping of the user's locale: 12,345. */
export const countText = (n: number) => n.toLocaleString();
