import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { render } from 'preact';
import { Link } from './Link';
import { currentPosition, navigate } from './navigation';

describe('Link', () => {
  let host: HTMLElement;

  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    navigate('/config');
  });
  afterEach(() => {
    render(null, host);
    host.remove();
  });

  const anchor = (href: string) => {
    render(<Link href={href}>go</Link>, host);
    return host.querySelector('a')!;
  };
  const click = (a: HTMLAnchorElement, init: MouseEventInit = {}) => {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    a.dispatchEvent(event);
    return event;
  };

  it('writes the route as a fragment address', () => {
    expect(anchor('/dashboard').getAttribute('href')).toBe('#/dashboard');
  });

  it('moves to another route on a plain primary click, as a new entry', () => {
    const before = history.length;
    const event = click(anchor('/dashboard'));
    expect(event.defaultPrevented).toBe(true);
    expect(location.hash).toBe('#/dashboard');
    expect(history.length).toBe(before + 1);
  });

  it('replaces the entry, keeping its key, when the target is where it already is', () => {
    const before = history.length;
    const { entryKey } = currentPosition();
    click(anchor('/config'));
    expect(location.hash).toBe('#/config');
    expect(history.length).toBe(before);
    expect(currentPosition().entryKey).toBe(entryKey);
  });

  it('treats a different query as a different location', () => {
    const before = history.length;
    click(anchor('/config?tab=2'));
    expect(history.length).toBe(before + 1);
  });

  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['Shift', { shiftKey: true }],
    ['Alt', { altKey: true }],
    ['Meta', { metaKey: true }],
    ['middle button', { button: 1 }],
  ])('leaves a click with %s to the web view', (_name, init) => {
    const event = click(anchor('/dashboard'), init);
    expect(event.defaultPrevented).toBe(false);
  });
});
