import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopUpdate } from '../platform/updater';
import { modal } from '../ui/modal';
import { UpdateManager, UPDATE_TEXTS_EN, type UpdateHost } from './manager';
import { LAST_RUN_VERSION_KEY, NOTES_PENDING_KEY, UpdateUi } from './ui';

function setup(update: DesktopUpdate | null, notes: Record<string, string> = {}) {
  const prefs = { autoCheckUpdates: true, autoDownloadUpdates: false, lastUpdateCheck: 0, downloadSource: 'auto', customMirror: '' };
  const calls: string[] = [];
  const host: UpdateHost = {
    channel: 'desktop',
    prefs: () => prefs,
    savePrefs: () => {},
    texts: () => UPDATE_TEXTS_EN,
    online: () => true,
    now: () => 1,
    random: () => 0.5,
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    desktop: {
      check: async () => update,
      download: async () => void calls.push('download'),
      install: async () => void calls.push('install'),
      downloadAndInstall: async () => void calls.push('download_and_install'),
    },
    restart: async () => void calls.push('restart'),
    fetchJson: async (addresses) => (addresses[0] === 'notes' ? { free: notes } : { rollout: 100 }),
    manifestAddresses: () => ['manifest'],
    notesAddresses: () => ['notes'],
    installationId: async () => null,
    openDownloadPage: (address) => void calls.push(`open ${address}`),
    flushSession: async () => {},
    hasUnsavedContent: () => false,
    reload: () => {},
    log: () => {},
  };
  const manager = new UpdateManager(host);
  const titlebar = document.createElement('header');
  document.body.append(titlebar);
  const toasts: string[] = [];
  const tabs: { title: string; body: string; activate: boolean }[] = [];
  const stored = new Map<string, unknown>();
  const ui = new UpdateUi({
    document,
    updates: manager,
    titlebar: () => titlebar,
    toast: (content) => {
      toasts.push(typeof content === 'string' ? content : (content.textContent ?? ''));
      return { dismiss: () => {} };
    },
    modal: (options, doc) => modal(options, doc),
    prefs: () => prefs,
    savePrefs: () => {},
    restart: async () => void calls.push('restart'),
    openExternal: (address) => void calls.push(`external ${address}`),
    downloadPage: () => 'https://example.invalid/download',
    releasesPage: () => 'https://example.invalid/releases',
    openNotesTab: (title, body, activate) => {
      tabs.push({ title, body, activate });
      return tabs[tabs.length - 1];
    },
    openReleasesHelp: () => void calls.push('help releases'),
    kv: { get: async (k) => stored.get(k), set: async (k, v) => void stored.set(k, v), delete: async (k) => void stored.delete(k) },
    log: () => {},
  });
  manager.subscribe((s) => ui.renderUpdateState(s));
  const button = () => titlebar.querySelector<HTMLButtonElement>('.titlebar-update')!;
  return { manager, ui, calls, toasts, tabs, stored, button, prefs };
}

const RELEASE: DesktopUpdate = { version: '0.2.0', body: '', manageable: true, downloadPage: 'https://example.invalid/download' };
const dialogText = () => document.querySelector('.update-dialog')?.textContent ?? '';
const primary = () => document.querySelector<HTMLButtonElement>('.update-dialog .modal-button.is-primary');

beforeEach(() => document.body.replaceChildren());

describe('update interface', () => {
  it('shows the button only while an update is offered, with its label and tip, and announces once', async () => {
    const s = setup(RELEASE);
    expect(s.button().hidden).toBe(true);
    await s.manager.check(false);
    expect(s.button().hidden).toBe(false);
    expect(s.button().textContent).toBe('Update');
    expect(s.button().title).toBe('New version v0.2.0 available');
    await s.manager.check(false);
    expect(s.toasts.filter((t) => t === 'A new version v0.2.0 is available')).toHaveLength(1);
  });

  it('a manual check that finds nothing says so', async () => {
    const s = setup(null);
    await s.ui.checkForUpdates();
    expect(s.toasts).toEqual(["You're up to date"]);
    expect(s.button().hidden).toBe(true);
  });

  it('the dialog offers download and install; its button downloads, installs and restarts', async () => {
    const s = setup(RELEASE);
    const check = s.ui.checkForUpdates();
    await vi.waitFor(() => expect(primary()).not.toBeNull());
    expect(dialogText()).toContain('v0.1.17 → v0.2.0');
    expect(dialogText()).toContain('After downloading, restart from the title bar.');
    expect(primary()!.textContent).toBe('Download and install');
    primary()!.click();
    await check;
    expect(s.calls).toEqual(['download_and_install', 'restart']);
  });

  it('a copy managed by the system: the dialog and the title-bar click open the download page, nothing is downloaded', async () => {
    const s = setup({ ...RELEASE, manageable: false });
    const check = s.ui.checkForUpdates();
    await vi.waitFor(() => expect(primary()).not.toBeNull());
    expect(dialogText()).toContain('This copy is managed by your system; the download page will open.');
    primary()!.click();
    await check;
    s.button().click();
    await vi.waitFor(() => expect(s.calls).toHaveLength(2));
    expect(s.calls).toEqual(['open https://example.invalid/download', 'open https://example.invalid/download']);
    expect(s.manager.state.phase).toBe('available');
  });

  it('upgrade notes open once after an upgrade and are remembered; none on the first run', async () => {
    const notes = { '0.1.15': 'a', '0.1.16': 'b', '0.1.17': 'c' };
    const first = setup(null, notes);
    const storage = new Map<string, string>();
    const local = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
    await first.ui.showUpgradeNotesOnce(local);
    expect(first.tabs).toEqual([]);
    expect(storage.get(LAST_RUN_VERSION_KEY)).toBe('0.1.17');

    const upgraded = setup(null, notes);
    storage.set(LAST_RUN_VERSION_KEY, '0.1.15');
    await upgraded.ui.showUpgradeNotesOnce(local);
    expect(upgraded.tabs).toHaveLength(1);
    expect(upgraded.tabs[0]!.title).toBe("What's new in v0.1.17");
    expect(upgraded.tabs[0]!.body).toMatch(/^# What's new in v0\.1\.17\n\n## v0\.1\.17\n\nc\n\n## v0\.1\.16\n\nb\n\n---\n\nFull release history: \[/);
    expect(upgraded.stored.get(NOTES_PENDING_KEY)).toMatchObject({ version: '0.1.17' });

    // After a restart the remembered tab comes back without taking the front; closed, it stays away.
    const restarted = setup(null, notes);
    restarted.stored.set(NOTES_PENDING_KEY, upgraded.stored.get(NOTES_PENDING_KEY));
    await restarted.ui.restoreUpdateNotes();
    expect(restarted.tabs.map((t) => [t.title, t.activate])).toEqual([["What's new in v0.1.17", false]]);
    restarted.ui.tabClosed({});
    expect(restarted.stored.has(NOTES_PENDING_KEY)).toBe(true);
    restarted.ui.tabClosed(restarted.tabs[0]);
    await new Promise((r) => setTimeout(r, 0));
    expect(restarted.stored.has(NOTES_PENDING_KEY)).toBe(false);

    const whatsNew = setup(null, notes);
    await whatsNew.ui.openWhatsNew();
    expect(whatsNew.tabs[0]!.title).toBe("What's new in v0.1.17");
    expect(whatsNew.stored.has(NOTES_PENDING_KEY)).toBe(false);
  });
});
