import { render } from 'preact';
import { act } from 'preact/test-utils';
import { useEffect } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnimatedPanel } from './AnimatedPanel';

type Key = 'a' | 'b' | 'c';

describe('AnimatedPanel', () => {
  let container: HTMLElement;
  let mounts: string[];
  let unmounts: string[];

  function Probe({ name }: { name: string }) {
    useEffect(() => {
      mounts.push(name);
      return () => unmounts.push(name);
    }, [name]);
    return <p>{name}</p>;
  }

  const show = (key: Key) =>
    act(() => {
      render(<AnimatedPanel activeKey={key}>{(k) => <Probe name={k} />}</AnimatedPanel>, container);
    });
  const advance = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });
  const shown = () => [...container.querySelectorAll('p')].map((p) => p.textContent).join(',');

  beforeEach(() => {
    vi.useFakeTimers();
    container = document.createElement('div');
    mounts = [];
    unmounts = [];
  });
  afterEach(() => {
    act(() => render(null, container));
    vi.useRealTimers();
  });

  it('lets the old panel leave for 250 ms before the new one is mounted', () => {
    show('a');
    show('b');
    advance(249);
    expect(shown()).toBe('a');
    expect(mounts).toEqual(['a']);
    advance(1);
    expect(shown()).toBe('b');
    expect(mounts).toEqual(['a', 'b']);
    expect(unmounts).toEqual(['a']);
  });

  it('mounts only the last key chosen while a panel leaves', () => {
    show('a');
    show('b');
    advance(100);
    show('c');
    advance(100);
    show('b');
    show('c');
    advance(50);
    expect(shown()).toBe('c');
    advance(1000);
    expect(mounts).toEqual(['a', 'c']);
  });

  it('brings the leaving panel back without mounting it anew', () => {
    show('a');
    show('b');
    advance(120);
    show('a');
    advance(1000);
    expect(shown()).toBe('a');
    expect(mounts).toEqual(['a']);
    expect(unmounts).toEqual([]);
  });

  it('starts a fresh 250 ms leave after a return', () => {
    show('a');
    show('b');
    advance(200);
    show('a');
    advance(10);
    show('c');
    advance(249);
    expect(shown()).toBe('a');
    advance(1);
    expect(shown()).toBe('c');
    expect(mounts).toEqual(['a', 'c']);
  });

  it('does nothing when the key stays the same', () => {
    show('a');
    show('a');
    advance(1000);
    expect(mounts).toEqual(['a']);
    expect(unmounts).toEqual([]);
  });

  it('stops its timer when dropped mid-leave', () => {
    show('a');
    show('b');
    act(() => render(null, container));
    advance(1000);
    expect(mounts).toEqual(['a']);
    expect(container.innerHTML).toBe('');
  });
});
