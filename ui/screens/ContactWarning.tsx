/** A warning under a contact field: alerts to it would not be sent. */
export const ContactWarning = ({ text }: { text?: string }) =>
  text ? (
    <p role="note" class="mt-1 text-xs text-amber-800">
      ⚠ {text}
    </p>
  ) : null;
