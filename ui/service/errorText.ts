/** What a caught failure says: an Error's message, else `otherwise` (the value as text unless told). */
export const errorText = (failure: unknown, otherwise = String(failure)) => (failure instanceof Error ? failure.message : otherwise);
