import { afterEach, describe, expect, it, vi } from 'vitest';
import { WordCount, WORKER_THRESHOLD, attachmentLabel, type CountState, type WordWorker } from './word-count';

afterEach(() => vi.useRealTimers());

function fakeWorker() {
  const posted: { id: number; text: string }[] = [];
  const worker: WordWorker = { onmessage: null, postMessage: (m) => void posted.push(m) };
  const answer = (id: number, words: number) => worker.onmessage?.({ data: { id, words } } as MessageEvent<{ id: number; words: number }>);
  return { worker, posted, answer };
}

function counter(state: () => CountState, worker: WordWorker | null = null) {
  return new WordCount(document, { state, lightMode: () => false, worker: () => worker, locale: () => 'en-US' });
}

describe('the status-bar word count', () => {
  it('shows all words, the selection over all, nothing open and attachments', () => {
    let state: CountState = { kind: 'none' };
    const count = counter(() => state);
    count.update();
    expect(count.element.textContent).toBe('0 words');
    state = { kind: 'note', subject: { id: 'a', text: 'one two three four', selection: '' } };
    count.update();
    expect(count.element.textContent).toBe('4 words');
    state = { kind: 'note', subject: { id: 'a', text: 'one two three four', selection: 'two three' } };
    count.update();
    expect(count.element.textContent).toBe('2 / 4 words');
    expect([attachmentLabel('a/b.PNG'), attachmentLabel('x.pdf'), attachmentLabel('t.docx')]).toEqual(['Image', 'PDF', 'DOCX']);
  });

  it('counts a long note in the worker and shows only the newest answer', () => {
    vi.useFakeTimers();
    const { worker, posted, answer } = fakeWorker();
    const long = 'word '.repeat(WORKER_THRESHOLD / 5);
    let text = long;
    const count = counter(() => ({ kind: 'note', subject: { id: 'a', text, selection: '' } }), worker);
    count.update();
    vi.advanceTimersByTime(100);
    text = `${long} more`;
    count.update();
    vi.advanceTimersByTime(100);
    expect(posted.map((p) => p.text.length)).toEqual([long.length, long.length + 5]);
    answer(posted[0].id, 1);
    expect(count.element.textContent).toBe('0 words');
    answer(posted[1].id, 16_001);
    expect(count.element.textContent).toBe('16,001 words');
  });

  it('counts on the main thread when no worker can run', () => {
    vi.useFakeTimers();
    const count = counter(() => ({ kind: 'note', subject: { id: 'a', text: 'w '.repeat(WORKER_THRESHOLD), selection: '' } }));
    count.update();
    vi.advanceTimersByTime(100);
    expect(count.element.textContent).toBe('80,000 words');
  });
});
