import type { ComponentChildren } from 'preact';
import { followLink } from './navigation';

interface LinkProps {
  /** A route path such as "/config"; the anchor's address is its fragment form. */
  href: string;
  class?: string;
  children?: ComponentChildren;
}

/** An anchor to a route: a plain primary click stays in the interface, anything else is the web view's. */
export function Link({ href, class: className, children }: LinkProps) {
  function onClick(event: MouseEvent) {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    followLink(href);
  }
  return (
    <a href={`#${href}`} class={className} onClick={onClick}>
      {children}
    </a>
  );
}
