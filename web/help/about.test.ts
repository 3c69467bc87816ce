import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EXPERIMENTAL_STORAGE_KEY } from '../editor/core/experimental-flags';
import { aboutRoutes, buildAboutPage, routeStatus, type AboutHost } from './about';
import { buildExperimentalPanel } from './experimental';
import { reflowNotices } from './notices';

function host(overrides: Partial<AboutHost> = {}) {
  const prefs = { autoCheckUpdates: true, autoDownloadUpdates: false };
  const ran: string[] = [];
  const h: AboutHost = {
    document,
    desktopApp: true,
    frameworkShell: true,
    version: () => '1.2.3',
    buildTime: '2026-12-05T14:03:00',
    run: (id) => void ran.push(id),
    prefs: () => prefs,
    savePrefs: vi.fn(),
    openExternal: vi.fn(),
    openFeedback: vi.fn(),
    openNotices: vi.fn(),
    toggleExperimentalMode: vi.fn(),
    ...overrides,
  };
  return { h, prefs, ran };
}

const buttons = (page: HTMLElement) => [...page.querySelectorAll('button')].map((b) => b.textContent);

describe('the about page', () => {
  it('shows the version with its build time, and runs the guide commands after closing the dialog', () => {
    const { h, ran } = host();
    const order: string[] = [];
    const page = buildAboutPage(h, { onClose: () => order.push('close') });
    const version = page.querySelector<HTMLElement>('.about-version')!;
    expect([version.textContent, version.title]).toEqual(['v1.2.3', 'Build 2026-12-05 14:03']);
    expect(page.querySelectorAll('.about-card')).toHaveLength(3);
    [...page.querySelectorAll('button')].find((b) => b.textContent === 'Reset built-in docs')!.click();
    expect([...order, ...ran]).toEqual(['close', 'help.resetDocs']);
    [...page.querySelectorAll('button')].find((b) => b.textContent === 'Send feedback')!.click();
    expect(h.openFeedback).toHaveBeenCalledWith('1.2.3');
  });

  it('offers no update check, switches or Advanced card in the browser edition', () => {
    const probe = vi.fn();
    const page = buildAboutPage(host({ desktopApp: false, frameworkShell: false, routes: { probe, defaultRoute: () => undefined, store: vi.fn() } }).h, { settings: true });
    expect(buttons(page)).not.toContain('Check for updates');
    expect(buttons(page)).toContain("What's new");
    expect(page.querySelector('.about-card-options')).toBeNull();
    expect(page.querySelector('.about-card-status')).toBeNull();
  });

  it('hides the background download while automatic checks are off, showing its stored value again', () => {
    const { h, prefs } = host();
    const page = buildAboutPage(h, { settings: true });
    const [auto, download] = [...page.querySelectorAll<HTMLInputElement>('.about-card-options input')];
    const downloadLabel = download!.closest('label')!;
    expect(downloadLabel.hidden).toBe(false);
    auto!.checked = false;
    auto!.dispatchEvent(new Event('change'));
    expect([prefs.autoCheckUpdates, downloadLabel.hidden]).toEqual([false, true]);
    auto!.checked = true;
    auto!.dispatchEvent(new Event('change'));
    expect([downloadLabel.hidden, download!.checked]).toEqual([false, false]);
    expect(h.savePrefs).toHaveBeenCalledTimes(2);
  });
});

describe('seven clicks on the version', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('open the experimental features; six do nothing; a pause starts the count again', () => {
    const { h } = host();
    const version = buildAboutPage(h).querySelector<HTMLElement>('.about-version')!;
    const clicks = (n: number) => {
      for (let i = 0; i < n; i++) {
        version.click();
        vi.advanceTimersByTime(1000);
      }
    };
    clicks(6);
    expect(h.toggleExperimentalMode).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1501);
    clicks(6);
    expect(h.toggleExperimentalMode).not.toHaveBeenCalled();
    clicks(1);
    expect(h.toggleExperimentalMode).toHaveBeenCalledTimes(1);
    clicks(7);
    expect(h.toggleExperimentalMode).toHaveBeenCalledTimes(2);
  });
});

describe('the Advanced card', () => {
  const advanced = (page: HTMLElement) => [...page.querySelectorAll<HTMLElement>('.about-card')].find((c) => c.querySelector('.about-card-title')!.textContent === 'Advanced');

  it('tests the download routes through the sources, shows each result and hands them to the store', async () => {
    const stored: unknown[] = [];
    let answer!: (value: { results: { source: string; ok: boolean; ms: number }[]; defaultRoute: string }) => void;
    const prober = {
      probeRoutes: vi.fn((_setting: string) => new Promise<Parameters<typeof answer>[0]>((resolve) => (answer = resolve))),
      storeRouteResults: (results: unknown[]) => void stored.push(...results),
    };
    const routes = aboutRoutes(async () => prober, () => 'mirror');
    const page = buildAboutPage(host({ routes }).h, { settings: true });
    const card = advanced(page)!;
    expect(card.querySelector('.about-card-desc')!.textContent).toBe('Download routes and device identity.');
    expect(card.querySelector('strong')!.textContent).toBe('Download routes');
    const status = card.querySelector<HTMLElement>('.about-card-status')!;
    expect(status.hidden).toBe(true);
    const test = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Test routes')!;
    test.click();
    expect([test.disabled, status.hidden, status.textContent]).toEqual([true, false, 'Testing…']);
    await vi.waitFor(() => expect(prober.probeRoutes).toHaveBeenCalledWith('mirror'));
    answer({
      results: [
        { source: 'http://127.0.0.1:9/proxy1/probe.json', ok: false, ms: 6000 },
        { source: 'https://cdn.example.test/index.json', ok: true, ms: 42 },
      ],
      defaultRoute: 'https://cdn.example.test/index.json',
    });
    await vi.waitFor(() => expect(test.disabled).toBe(false));
    expect(status.textContent).toBe('✓ cdn.example.test/index.json 42ms (default)  ✗ 127.0.0.1:9/proxy1/probe.json 6000ms');
    expect(stored).toEqual([
      { source: 'http://127.0.0.1:9/proxy1/probe.json', ok: false, ms: 6000 },
      { source: 'https://cdn.example.test/index.json', ok: true, ms: 42 },
    ]);
  });

  it.each([
    ['an offline or failed test says why', () => Promise.reject(new Error('当前处于离线状态')), '✗ 当前处于离线状态'],
    ['a test with no route says so', () => Promise.resolve({ results: [], defaultRoute: undefined }), '✗ No routes to test'],
  ])('%s and enables the button again', async (_, probeRoutes, expected) => {
    const routes = aboutRoutes(async () => ({ probeRoutes, storeRouteResults: vi.fn() }), () => 'auto');
    const card = advanced(buildAboutPage(host({ routes }).h, { settings: true }))!;
    const test = card.querySelector('button')!;
    test.click();
    await vi.waitFor(() => expect(test.disabled).toBe(false));
    expect(card.querySelector('.about-card-status')!.textContent).toBe(expected);
  });

  it('shows only in the preferences section of a framework shell', () => {
    const routes = { probe: vi.fn(), defaultRoute: () => undefined, store: vi.fn() };
    expect(advanced(buildAboutPage(host({ routes }).h))).toBeUndefined();
    expect(advanced(buildAboutPage(host({ routes, frameworkShell: false }).h, { settings: true }))).toBeUndefined();
    expect(advanced(buildAboutPage(host({ routes }).h, { settings: true }))).toBeDefined();
  });
});

describe('route status', () => {
  const results = [
    { route: 'https://mirror.example.test/velk', ok: true, ms: 120 },
    { route: 'https://download.example.test/very/long/path/that/goes/on/and/on/x', ok: true, ms: 80 },
  ];
  it.each([
    ['a working default goes first, marked', results, 'https://download.example.test/very/long/path/that/goes/on/and/on/x',
      '✓ download.example.test/very/long/path/that/ 80ms (default)  ✓ mirror.example.test/velk 120ms'],
    ['a failed default stays in place, unmarked', [{ ...results[0]!, ok: false }, results[1]!], 'https://mirror.example.test/velk',
      '✗ mirror.example.test/velk 120ms  ✓ download.example.test/very/long/path/that/ 80ms'],
  ])('%s', (_, list, defaultRoute, expected) => {
    expect(routeStatus(list, defaultRoute)).toBe(expected);
  });
});

describe('reflowing the notices', () => {
  it.each([
    ['joins ordinary lines with one blank', 'one\n  \ntwo\nlines\r\nhere', 'one\n\ntwo lines here'],
    ['keeps structural lines', 'intro\n| a | b |\n# Head\n- item\n1. first\n2) second\n> quote\n  indented\nafter', 'intro\n| a | b |\n# Head\n- item\n1. first\n2) second\n> quote\n  indented\nafter'],
    ['three blank lines become one', 'a\n\n\n\nb', 'a\n\nb'],
    ['a dash without a blank is prose', 'x\n-y', 'x -y'],
  ])('%s', (_, input, output) => {
    expect(reflowNotices(input)).toBe(output);
  });
});

describe('the experimental features panel', () => {
  it('stores a changed flag, drops legacy keys, and turns everything off', () => {
    const storage = new Map<string, string>([[EXPERIMENTAL_STORAGE_KEY, JSON.stringify({ alwaysHideMarks: true, other: 1 })]]);
    const kv = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v), removeItem: (k: string) => void storage.delete(k) };
    const panel = buildExperimentalPanel({ document, active: () => ({ wysiwyg: true }), storage: kv, reload: vi.fn(), modal: vi.fn() });
    const box = panel.querySelector<HTMLInputElement>('input[data-flag="wysiwyg"]')!;
    expect(box.checked).toBe(true);
    box.checked = false;
    box.dispatchEvent(new Event('change'));
    expect(JSON.parse(storage.get(EXPERIMENTAL_STORAGE_KEY)!)).toEqual({ other: 1, wysiwyg: false });
    expect(panel.querySelector('.experimental-note')!.textContent).toBe('Saved on this device. Reload to apply.');
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    [...panel.querySelectorAll('button')].find((b) => b.textContent === 'Turn all off')!.click();
    expect([box.checked, JSON.parse(storage.get(EXPERIMENTAL_STORAGE_KEY)!).wysiwyg]).toEqual([false, false]);
  });
});
