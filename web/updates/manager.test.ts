import { describe, expect, it, vi } from 'vitest';
import type { DesktopUpdate, UpdaterOperations } from '../platform/updater';
import { UpdateManager, UPDATE_TEXTS_EN, type UpdateHost } from './manager';
import { compareVersions, fnv1a, notesBetween, notesSince, rolloutAllows, rolloutBucket } from './rules';

/** The first generated id whose bucket is `bucket`. */
function idInBucket(bucket: number): string {
  for (let i = 0; ; i += 1) if (rolloutBucket(`install-${i}`) === bucket) return `install-${i}`;
}

describe('versions and rollout', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['v1.10.0', '1.9.9', 1],
    ['1.3.0-rc1', '1.3.0', -1],
    ['1.3.0+build7', '1.3', 0],
    ['0.1.17', '0.2', -1],
    ['1.x.2', '1.0.2', 0],
  ])('%s vs %s → %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it('hashes with 32-bit FNV-1a', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
  });

  it.each([
    [50, 50, false],
    [50, 49, true],
    ['50', 50, false],
    ['50', 49, true],
    [0, 0, false],
    [-5, 10, false],
    [100, 99, true],
    ['abc', 99, true],
    [null, 99, true],
    ['', 99, true],
  ])('rollout %s with bucket %i → %s', (rollout, bucket, expected) => {
    expect(rolloutAllows(rollout, idInBucket(bucket))).toBe(expected);
  });

  it('admits any partial rollout without an installation id', () => {
    expect(rolloutAllows(50, null)).toBe(true);
    expect(rolloutAllows(0, null)).toBe(false);
  });

  it('collects release notes since and between versions, newest first', () => {
    const doc = { '0.1.16': 'old', '0.1.17': ' fixes \n', '0.2.0': 'big', '0.1.9': 'older' };
    expect(notesSince(doc, '0.1.17')).toEqual({ notes: '## v0.2.0\n\nbig\n\n## v0.1.17\n\nfixes', latest: '0.2.0', versions: ['0.2.0', '0.1.17'] });
    expect(notesSince(doc, '0.3')).toBeNull();
    expect(notesBetween(doc, '0.1.9', '0.1.17')).toBe('## v0.1.17\n\nfixes\n\n## v0.1.16\n\nold');
    expect(notesBetween(doc, '0.1.17', '0.1.17')).toBeNull();
  });
});

function desktopHost(update: DesktopUpdate | null, overrides: Partial<UpdateHost> = {}) {
  const prefs = { autoCheckUpdates: true, autoDownloadUpdates: true, lastUpdateCheck: 0 };
  const calls: string[] = [];
  const desktop: UpdaterOperations = {
    check: vi.fn(async () => {
      calls.push('check');
      return update;
    }),
    download: vi.fn(async (onEvent) => {
      calls.push('download');
      onEvent({ event: 'Started', data: { contentLength: 100 } });
      onEvent({ event: 'Progress', data: { chunkLength: 40 } });
    }),
    install: vi.fn(async () => void calls.push('install')),
    downloadAndInstall: vi.fn(async () => void calls.push('download_and_install')),
  };
  const host: UpdateHost = {
    channel: 'desktop',
    prefs: () => prefs,
    savePrefs: () => void calls.push('save'),
    texts: () => UPDATE_TEXTS_EN,
    online: () => true,
    now: () => 1_000_000_000,
    random: () => 0.5,
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    desktop,
    restart: async () => void calls.push('restart'),
    fetchJson: async () => ({ rollout: 100 }),
    manifestAddresses: () => ['https://example.invalid/latest.json'],
    notesAddresses: () => [],
    installationId: async () => 'id',
    openDownloadPage: (address) => void calls.push(`open ${address}`),
    flushSession: async () => {},
    hasUnsavedContent: () => false,
    reload: () => {},
    log: () => {},
    ...overrides,
  };
  return { manager: new UpdateManager(host), calls, prefs, desktop };
}

const RELEASE: DesktopUpdate = { version: '0.2.0', body: 'Faster', manageable: true, downloadPage: 'https://example.invalid/download' };
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('UpdateManager (desktop)', () => {
  it('an automatic check that finds nothing returns to idle quietly; a manual one stays up-to-date', async () => {
    const { manager, prefs, calls } = desktopHost(null);
    const phases: string[] = [];
    manager.subscribe((s) => phases.push(s.phase));
    expect((await manager.check(false)).phase).toBe('idle');
    expect(prefs.lastUpdateCheck).toBe(1_000_000_000);
    expect(calls).toContain('save');
    expect((await manager.check(true)).phase).toBe('up-to-date');
    expect(phases).toEqual(['idle', 'checking', 'up-to-date', 'idle', 'checking', 'up-to-date']);
  });

  it('a second check during a running one starts no second request', async () => {
    const { manager, desktop } = desktopHost(null);
    const first = manager.check(true);
    const second = await manager.check(true);
    expect(second.phase).toBe('checking');
    await first;
    expect(desktop.check).toHaveBeenCalledTimes(1);
  });

  it('offline: a manual check reports it, an automatic one changes nothing', async () => {
    const { manager, desktop } = desktopHost(RELEASE, { online: () => false });
    expect((await manager.check(false)).phase).toBe('idle');
    expect(await manager.check(true)).toMatchObject({ phase: 'error', error: 'Offline — cannot check for updates' });
    expect(desktop.check).not.toHaveBeenCalled();
  });

  it('an automatic check downloads in the background; only then is an install pending for the close', async () => {
    const { manager, calls } = desktopHost(RELEASE);
    expect(manager.hasPendingInstall()).toBe(false);
    expect(await manager.installPending()).toBe(false);
    await manager.check(false);
    await settle();
    expect(manager.state).toMatchObject({ phase: 'ready', latest: '0.2.0', notes: 'Faster', progress: 1 });
    expect(manager.hasPendingInstall()).toBe(true);
    expect(await manager.installPending()).toBe(true);
    expect(manager.hasPendingInstall()).toBe(false);
    expect(calls.filter((c) => c !== 'save')).toEqual(['check', 'download', 'install']);
  });

  it('a manual check offers; apply downloads, installs and restarts; a second apply meanwhile does nothing', async () => {
    const { manager, calls } = desktopHost(RELEASE);
    expect((await manager.check(true)).phase).toBe('available');
    const first = manager.apply();
    await manager.apply();
    await first;
    expect(calls.filter((c) => c !== 'save')).toEqual(['check', 'download_and_install', 'restart']);
  });

  it('a copy managed by the system downloads nothing and opens the download page', async () => {
    const { manager, calls } = desktopHost({ ...RELEASE, manageable: false });
    await manager.check(false);
    await settle();
    expect(manager.state.phase).toBe('available');
    expect(manager.managedBySystem).toBe(true);
    await manager.apply();
    expect(manager.state.phase).toBe('available');
    expect(calls.filter((c) => c !== 'save')).toEqual(['check', 'open https://example.invalid/download']);
  });

  it('a refused rollout offers nothing; an unreachable manifest admits the release', async () => {
    const refused = desktopHost(RELEASE, { fetchJson: async () => ({ rollout: 0 }) });
    expect((await refused.manager.check(true)).phase).toBe('up-to-date');
    const unreachable = desktopHost(RELEASE, { fetchJson: async () => Promise.reject(new Error('offline')) });
    expect((await unreachable.manager.check(true)).phase).toBe('available');
  });

  it('a failing check reports the server as unreachable and still advances the last check', async () => {
    const { manager, prefs, desktop } = desktopHost(RELEASE);
    vi.mocked(desktop.check).mockRejectedValueOnce('connection refused');
    expect(await manager.check(true)).toMatchObject({ phase: 'error', error: UPDATE_TEXTS_EN.unreachable });
    expect(prefs.lastUpdateCheck).toBe(1_000_000_000);
  });
});
