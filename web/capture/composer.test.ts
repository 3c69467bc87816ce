import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLanguage } from '../i18n/texts';
import { Composer, RESULT_WAIT_MS } from './composer';
import { buildLayout } from './page';
import { DRAFT_KEY, SETTINGS_KEY } from './records';

function fixture(options: { clipboard?: string; settings?: object } = {}) {
  document.body.replaceChildren();
  const storage = new Map<string, string>();
  if (options.settings) storage.set(SETTINGS_KEY, JSON.stringify(options.settings));
  const store = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v), removeItem: (k: string) => void storage.delete(k) };
  const root = document.createElement('div');
  document.body.append(root);
  const ui = buildLayout(document, root, new Date(2026, 11, 16));
  const emitted: [string, Record<string, unknown>][] = [];
  let ids = 0;
  const composer = new Composer(ui, {
    emit: async (event, payload) => void emitted.push([event, payload as Record<string, unknown>]),
    invoke: async (cmd) => (cmd === 'read_clipboard' ? options.clipboard ?? '' : null),
    storage: store,
    hide: vi.fn(),
    expand: () => {},
    isCollapsed: () => false,
    afterRender: () => {},
    prefs: () => ({ captureTaskMode: false, inboxWorkspaceKind: '', inboxWorkspaceName: '' }),
    now: () => new Date(2026, 11, 16, 9, 5),
    randomId: () => `id${++ids}`,
    log: () => {},
    settingsChanged: () => {},
  });
  composer.start();
  const type = (text: string) => {
    ui.input.value = text;
    ui.input.dispatchEvent(new Event('input'));
  };
  const key = (init: KeyboardEventInit) => ui.input.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  return { ui, composer, emitted, storage, type, key };
}

beforeEach(() => {
  setUiLanguage('en', undefined);
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('sending and results', () => {
  it('sends with a request id and keeps the draft until a successful answer', () => {
    const f = fixture();
    f.type('hello');
    f.key({ key: 'Enter' });
    expect(f.emitted).toEqual([['velk:capture', { text: 'hello', task: false, done: [], dest: 'daily', source: null, time: null, requestId: 'id1', quick: false }]]);
    expect(f.ui.input.value).toBe('');
    expect(JSON.parse(f.storage.get(DRAFT_KEY)!).text).toBe('hello');
    f.composer.onResult({ requestId: 'id1', ok: true, label: 'Inbox · a.md', error: '' });
    expect(f.ui.status.textContent).toBe('Saved to Inbox · a.md · Enter to view');
    expect(f.storage.has(DRAFT_KEY)).toBe(false);
    f.type('again');
    f.composer.send();
    f.composer.onResult({ requestId: 'id2', ok: true, label: 'Saved to Inbox · b.md', error: '' });
    expect(f.ui.status.textContent).toBe('Saved to Inbox · b.md · Enter to view');
  });

  it('ignores an answer for a replaced send and one after 4000 ms; an empty id answers the pending send', () => {
    const f = fixture();
    f.type('one');
    f.composer.send();
    f.type('two');
    f.composer.send();
    f.composer.onResult({ requestId: 'id1', ok: false, error: 'old' });
    expect(f.ui.input.value).toBe('');
    f.composer.onResult({ requestId: '', ok: false, error: 'boom' });
    expect(f.ui.input.value).toBe('two');
    expect(f.ui.status.textContent).toBe('boom');
    f.type('');
    f.composer.send();
    f.type('three');
    f.composer.send();
    f.type('');
    vi.advanceTimersByTime(RESULT_WAIT_MS + 1);
    f.composer.onResult({ requestId: 'id4', ok: false, error: 'late' });
    expect(f.ui.input.value).toBe('');
  });

  it('keeps new text when a send fails and shows only the error', () => {
    const f = fixture();
    f.type('sent');
    f.composer.send();
    f.type('new text');
    f.composer.onResult({ requestId: 'id1', ok: false, error: '' });
    expect(f.ui.input.value).toBe('new text');
    expect(f.ui.status.textContent).toBe("Couldn't save. Your text is back in the box.");
  });
});

describe('keys and the clipboard offer', () => {
  it('with Enter as the send key, a first Enter fills the offer and a second sends it', async () => {
    const f = fixture({ clipboard: 'from the clipboard' });
    await f.composer.checkClipboardAndSource();
    expect(f.ui.ghost.hidden).toBe(false);
    f.key({ key: 'Enter' });
    expect(f.ui.input.value).toBe('from the clipboard');
    expect(f.emitted).toEqual([]);
    f.key({ key: 'Enter' });
    expect(f.emitted).toHaveLength(1);
    // The accepted text is not offered again.
    await f.composer.checkClipboardAndSource();
    expect(f.ui.ghost.hidden).toBe(true);
  });

  it('with Ctrl+Enter as the send key sends the offer at once, and never offers one character', async () => {
    const f = fixture({ clipboard: 'offer', settings: { sendKey: 'mod-enter' } });
    await f.composer.checkClipboardAndSource();
    f.key({ key: 'Enter', ctrlKey: true });
    expect(f.emitted[0]![1].text).toBe('offer');
    const one = fixture({ clipboard: 'x' });
    await one.composer.checkClipboardAndSource();
    expect(one.ui.ghost.hidden).toBe(true);
  });

  it('marks done lines in task mode and sends their indices; Escape hides', () => {
    const f = fixture();
    f.ui.task.checked = true;
    f.ui.task.dispatchEvent(new Event('change'));
    expect(f.emitted[0]).toEqual(['velk:capture-pref', { task: true }]);
    f.type('a\n  b');
    const marks = f.ui.mirror.querySelectorAll<HTMLButtonElement>('.line-mark');
    expect(marks).toHaveLength(2);
    marks[1]!.click();
    f.composer.send();
    expect(f.emitted[1]![1]).toMatchObject({ task: true, done: [1] });
    f.key({ key: 'Escape' });
    expect(vi.mocked(f.composer['host'].hide)).toHaveBeenCalled();
  });
});
