import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastHost } from './toast';

describe('toasts', () => {
  let host: ToastHost;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.replaceChildren();
    host = new ToastHost(document);
  });
  afterEach(() => vi.useRealTimers());

  const texts = () => Array.from(document.querySelectorAll('.toast .toast-body')).map((el) => el.textContent);

  it('lives in a polite live region and fades 300 ms before its 3200 ms are over', () => {
    host.show('Saved', { kind: 'success' });
    expect(host.element.getAttribute('aria-live')).toBe('polite');
    expect(document.querySelector('.toast')!.classList.contains('toast-success')).toBe(true);
    vi.advanceTimersByTime(2899);
    expect(document.querySelector('.toast.is-leaving')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.querySelector('.toast.is-leaving')).not.toBeNull();
    vi.advanceTimersByTime(300);
    expect(host.count()).toBe(0);
  });

  it('a key still on view takes the new text and a fresh timer instead of a second notice', () => {
    host.show('Indexing 1/3', { key: 'index', timeout: 1000 });
    vi.advanceTimersByTime(600);
    const again = host.show('Indexing 2/3', { key: 'index', timeout: 1000 });
    expect(texts()).toEqual(['Indexing 2/3']);
    vi.advanceTimersByTime(600);
    expect(host.count()).toBe(1);
    again.dismiss();
    vi.advanceTimersByTime(300);
    expect(host.count()).toBe(0);
    host.show('Indexing 3/3', { key: 'index' });
    expect(texts()).toEqual(['Indexing 3/3']);
  });

  it('stacks notices without keys and keeps a 0 timeout until dismissed', () => {
    const sticky = host.show('Sticky', { timeout: 0 });
    host.show('Short', { timeout: 500 });
    expect(texts()).toEqual(['Sticky', 'Short']);
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(['Sticky']);
    sticky.dismiss();
    vi.advanceTimersByTime(300);
    expect(host.count()).toBe(0);
  });

  it('pressing the action runs it and removes the notice at once', () => {
    const run = vi.fn();
    host.show('Failed', { kind: 'error', timeout: 0, action: { label: 'Retry', run } });
    const button = document.querySelector<HTMLButtonElement>('.toast-action')!;
    expect(button.textContent).toBe('Retry');
    expect(document.querySelector('.toast')!.getAttribute('role')).toBe('alert');
    button.click();
    expect(run).toHaveBeenCalledOnce();
    expect(host.count()).toBe(0);
  });
});
