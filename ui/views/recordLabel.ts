/** A wire name as words: "IPAddress" → "IP Address", "OperatingSystem" → "Operating System", "hostname" → "Hostname". */
export function readableLabel(wireName: string): string {
  const words = wireName.replace(/([a-z\d])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** The clipboard API where the page may use it, else the selection and the copy command. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
}
