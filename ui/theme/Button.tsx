import type { ButtonHTMLAttributes } from 'preact';

const BLUE = 'bg-blue-600 text-white hover:bg-blue-700';

/** The grey outlined look of the tables' and the details' secondary buttons; size and spacing are the caller's. */
export const OUTLINED = 'rounded border text-gray-700 hover:bg-gray-100';

interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'class' | 'type'> {
  type?: 'button' | 'submit';
  /** Size, spacing, corners and type: what tells one use from another. */
  class: string;
  /** Disabled, the button is either the blue at half opacity or plain grey with a not-allowed pointer. */
  disabledLook?: 'faded' | 'grey';
}

/** The blue button of every screen. */
export function Button({ type = 'button', class: own, disabledLook = 'faded', disabled, ...rest }: ButtonProps) {
  const look = disabledLook === 'faded' ? `${BLUE} disabled:opacity-50` : disabled ? 'cursor-not-allowed bg-gray-300' : BLUE;
  return <button type={type} class={`${own} ${look}`} disabled={disabled} {...rest} />;
}

/** A button that never submits a form: every control but the screens' Save. */
export const PlainButton = (props: ButtonHTMLAttributes<HTMLButtonElement>) => <button type="button" {...props} />;
