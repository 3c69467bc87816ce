import { beforeEach, describe, expect, it } from 'vitest';
import { modal } from '../ui/modal';
import { compactDiagnostics, compressScreenshot, DRAFT_KEY, localTicketTime, MAX_DIAGNOSTICS, readDraft, sendFeedback, type Answer, type ImageCodec } from './feedback-core';
import { openFeedback, type FeedbackHost } from './feedback';

const answer = (status: number, body: unknown = {}): Answer => ({ ok: status >= 200 && status < 300, status, json: async () => body });

/** A codec whose JPEG size is proportional to pixels × quality. */
function codec(width: number, height: number, bytesPerPixel: number): ImageCodec & { tries: [number, number, number][] } {
  const tries: [number, number, number][] = [];
  return {
    tries,
    size: () => ({ width, height }),
    encode: async (w, h, q) => {
      tries.push([w, h, q]);
      return new Uint8Array(Math.round(w * h * bytesPerPixel * q));
    },
  };
}

describe('feedback pieces', () => {
  it.each([
    ['{"kind":"idea","content":"x","contact":"me","diag":false}', { kind: 'idea', content: 'x', contact: 'me', diag: false }],
    ['{"kind":"rant","diag":"no"}', { kind: 'bug', content: '', contact: '', diag: true }],
    ['not json', { kind: 'bug', content: '', contact: '', diag: true }],
  ])('reads the draft %s', (raw, expected) => {
    expect(readDraft({ getItem: () => raw, setItem: () => {}, removeItem: () => {} })).toEqual(expected);
  });

  it('scales a large screenshot to 1600 px and lowers quality and size until it fits', async () => {
    const small = codec(800, 600, 0.5);
    expect(await compressScreenshot(small)).toMatchObject({ width: 800, height: 600, mime: 'image/jpeg' });
    expect(small.tries).toEqual([[800, 600, 0.72]]);

    const large = codec(3200, 1800, 0.45);
    const image = await compressScreenshot(large);
    expect(large.tries.map(([w, h, q]) => [w, h, q])).toEqual([
      [1600, 900, 0.72],
      [1360, 765, 0.62],
    ]);
    expect(image!.size).toBeLessThanOrEqual(409_600);
    expect(atob(image!.data)).toHaveLength(image!.size);

    const hopeless = codec(4000, 4000, 10);
    expect(await compressScreenshot(hopeless)).toBeNull();
    expect(hopeless.tries.map((t) => t[2])).toEqual([0.72, 0.62, 0.52, 0.42, 0.4]);
  });

  it('retries a network failure once after 800 ms but never an error answer', async () => {
    const waits: number[] = [];
    const wait = async (ms: number) => void waits.push(ms);
    let calls = 0;
    const flaky = async () => {
      calls += 1;
      if (calls === 1) throw new TypeError('network');
      return answer(201, { id: 42 });
    };
    expect(await sendFeedback(flaky, wait)).toEqual({ ok: true, id: '42' });
    expect(waits).toEqual([800]);
    calls = 0;
    expect(await sendFeedback(async () => (calls++, answer(429)), wait)).toMatchObject({ ok: false, message: 'Too many submissions. Try again in a few minutes.' });
    expect(calls).toBe(1);
    expect(await sendFeedback(async () => answer(400), wait)).toMatchObject({ message: 'The request was rejected. Please check and try again.' });
    expect(await sendFeedback(async () => answer(503), wait)).toMatchObject({ message: 'Service unavailable. Try again later.' });
    expect(await sendFeedback(async () => Promise.reject(new Error('x')), wait)).toMatchObject({ message: 'Network error. Try again later.', retried: true });
  });

  it('keeps the compact diagnostics within 48,000 characters and the last entries only', () => {
    const dump = {
      createdAt: 'now',
      errors: Array.from({ length: 30 }, (_, i) => ({ kind: 'error', t: i, message: 'm'.repeat(400), stack: 's'.repeat(900) })),
      trace: Array.from({ length: 400 }, (_, i) => ({ t: i, k: 'key', key: 'Enter' })),
      ops: Array.from({ length: 25 }, (_, i) => ({ name: `op${i}` })),
      telemetry: { counters: Object.fromEntries(Array.from({ length: 5000 }, (_, i) => [`k${i}`, { count: i }])) },
    };
    const text = compactDiagnostics(dump, 'p'.repeat(9000), 'c'.repeat(9000))!;
    expect(text.length).toBe(MAX_DIAGNOSTICS);
    const small = JSON.parse(compactDiagnostics({ ...dump, telemetry: null }, 'p'.repeat(9000), 'c'.repeat(9000))!);
    expect(small.errors).toHaveLength(10);
    expect(small.errors[0].message).toHaveLength(300);
    expect(small.errors[0].stack).toHaveLength(500);
    expect(small).toMatchObject({ traceCount: 400, opsCount: 25 });
    expect(small.trace).toHaveLength(220);
    expect(small.nativePerf).toHaveLength(4000);
    expect(small.nativeCrash).toHaveLength(2000);
  });

  it('shows ticket times in local time, unreadable ones as received', () => {
    const local = new Date(Date.UTC(2026, 11, 13, 3, 43, 56));
    const pad = (n: number) => String(n).padStart(2, '0');
    expect(localTicketTime('2026-12-13 03:43:56')).toBe(`${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())} ${pad(local.getHours())}:${pad(local.getMinutes())}`);
    expect(localTicketTime('yesterday')).toBe('yesterday');
  });
});

describe('feedback dialog', () => {
  beforeEach(() => document.body.replaceChildren());

  function host(overrides: Partial<FeedbackHost> = {}) {
    const map = new Map<string, string>();
    const posts: Record<string, unknown>[] = [];
    const toasts: string[] = [];
    const paused: boolean[] = [];
    const h: FeedbackHost = {
      document,
      storage: { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v), removeItem: (k) => void map.delete(k) },
      modal: (options, doc) => modal(options, doc),
      toast: (content) => {
        toasts.push(String(typeof content === 'string' ? content : content.textContent));
        return { dismiss: () => {} };
      },
      identity: () => ({ deviceId: 'dev-1', platform: 'desktop-linux', language: 'en', screen: { width: 1, height: 1, dpr: 1 } }),
      online: () => true,
      post: async (_path, body) => {
        posts.push(body as Record<string, unknown>);
        return answer(201, { id: 'T7' });
      },
      get: async () => answer(200, { items: [] }),
      signIn: async () => ({ signed_in: true, user: { sub: 'u1', email: 'me@example.org' } }),
      dump: () => ({ createdAt: 'x', errors: [], trace: [] }),
      nativeLogs: async () => ({ perf: '', crash: '' }),
      sessionId: () => 'sess',
      setTracePaused: (p) => void paused.push(p),
      chooseImages: async () => [],
      codec: async () => codec(2000, 1000, 0.1),
      wait: async () => {},
      ...overrides,
    };
    return { h, map, posts, toasts, paused };
  }

  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('sends kind, content, contact from the account, two JPEG screenshots and diagnostics; the draft goes', async () => {
    const s = host();
    const done = openFeedback(s.h, { version: '0.1.17' });
    await flush();
    const dialog = document.querySelector('.modal-feedback')!;
    const contact = dialog.querySelector<HTMLInputElement>('.feedback-contact')!;
    expect(contact.value).toBe('me@example.org');
    dialog.querySelectorAll<HTMLButtonElement>('.feedback-chip')[1]!.click();
    const content = dialog.querySelector<HTMLTextAreaElement>('.feedback-content')!;
    content.value = '  Tables jump  ';
    content.dispatchEvent(new Event('input', { bubbles: true }));
    const form = dialog.querySelector<HTMLFormElement>('.feedback-form')!;
    const formApi = form as unknown as { dispatchEvent(e: Event): boolean };
    // Three images arrive: the third finds no free place.
    const blobs = [new Blob(['a']), new Blob(['b']), new Blob(['c'])];
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    Object.defineProperty(paste, 'clipboardData', { value: { files: blobs.map((b, i) => new File([b], `${i}.png`, { type: 'image/png' })) } });
    formApi.dispatchEvent(paste);
    await new Promise((r) => setTimeout(r, 20));
    expect(dialog.querySelectorAll('.feedback-preview')).toHaveLength(2);
    expect(dialog.querySelector('.feedback-status')!.textContent).toBe('Up to 2 screenshots');
    form.requestSubmit();
    await done;
    expect(s.posts).toHaveLength(1);
    const message = s.posts[0]!;
    expect(message).toMatchObject({ kind: 'idea', content: 'Tables jump', contact: 'me@example.org', appVersion: '0.1.17', deviceId: 'dev-1', dilmoId: 'u1', sessionId: 'sess' });
    expect((message.images as { mime: string; width: number }[]).map((i) => [i.mime, i.width])).toEqual([['image/jpeg', 1600], ['image/jpeg', 1600]]);
    expect(typeof message.diagnostics).toBe('string');
    expect(s.toasts).toEqual(['Received. Thank you! Ticket #T7']);
    expect(s.map.has(DRAFT_KEY)).toBe(false);
    expect(s.paused).toEqual([true, false]);
  });

  it('keeps the draft and the form on a 429, and restores the draft next time', async () => {
    const s = host({ post: async () => answer(429), signIn: async () => null });
    const first = openFeedback(s.h, { version: 'v' });
    await flush();
    const content = document.querySelector<HTMLTextAreaElement>('.feedback-content')!;
    content.value = 'It froze';
    document.querySelector<HTMLInputElement>('.feedback-diag')!.click();
    document.querySelector<HTMLFormElement>('.feedback-form')!.requestSubmit();
    await new Promise((r) => setTimeout(r, 10));
    expect(document.querySelector('.feedback-status')!.textContent).toBe('Too many submissions. Try again in a few minutes.');
    expect(document.querySelector<HTMLButtonElement>('.feedback-send')!.disabled).toBe(false);
    document.querySelector<HTMLButtonElement>('.modal-close')!.click();
    await first;
    expect(JSON.parse(s.map.get(DRAFT_KEY)!)).toMatchObject({ content: 'It froze', diag: false });
    const second = openFeedback(s.h, { version: 'v' });
    await flush();
    expect(document.querySelector<HTMLTextAreaElement>('.feedback-content')!.value).toBe('It froze');
    expect(document.querySelector('.feedback-status')!.textContent).toBe('Restored your unsent draft');
    document.querySelector<HTMLButtonElement>('.modal-close')!.click();
    await second;
  });

  it('"My feedback" lists tickets with their status', async () => {
    const s = host({
      get: async (path) => {
        expect(path).toBe('/v1/feedback/mine?device=dev-1');
        return answer(200, { items: [{ kind: 'bug', status: 'done', created_at: 'later', content: 'Crash', resolution: 'Fixed in 0.1.18' }, { kind: 'odd', status: 'new', content: 'Hi' }] });
      },
    });
    const open = openFeedback(s.h, { version: 'v' });
    await flush();
    document.querySelectorAll<HTMLButtonElement>('.feedback-tab')[1]!.click();
    await new Promise((r) => setTimeout(r, 10));
    const cards = Array.from(document.querySelectorAll('.feedback-ticket'));
    expect(cards.map((c) => c.querySelector('.feedback-ticket-status')!.className)).toEqual(['feedback-ticket-status is-done', 'feedback-ticket-status is-open']);
    expect(cards[0]!.textContent).toContain('Fixed in 0.1.18');
    expect(cards[1]!.querySelector('.feedback-ticket-kind')!.textContent).toBe('Other');
    expect(document.querySelector('.feedback-list-count')!.textContent).toBe('2 item(s)');
    document.querySelector<HTMLButtonElement>('.modal-close')!.click();
    await open;
  });
});
