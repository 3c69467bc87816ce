import { beforeEach, describe, expect, it, vi } from 'vitest';
import { modal } from '../ui/modal';
import { prefsTestHost } from './test-host';
import { PreferencesOpener } from './open';
import { buildCaptureTab, folderSuggestions } from './tab-capture';
import { buildImagesTab } from './tab-images';
import { buildPrivacyTab } from './tab-privacy';

const makeHost = prefsTestHost;

function enter(section: HTMLElement, key: string, value: string): HTMLInputElement {
  const input = section.querySelector<HTMLInputElement>(`input[data-key=${key}]`)!;
  input.value = value;
  input.dispatchEvent(new Event('change'));
  return input;
}

const keydown = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

describe('Images rows', () => {
  beforeEach(() => document.body.replaceChildren());

  it('normalises excluded formats and refuses a bad front-matter field without storing it', () => {
    const host = makeHost();
    const section = buildImagesTab(host);
    expect(enter(section, 'imageOptimizeExclude', '.TIFF，gif gif').value).toBe('tiff, gif');
    expect(host.prefs.imageOptimizeExclude).toBe('tiff, gif');
    const field = enter(section, 'imageFrontMatterKey', '9dir');
    expect(field.classList.contains('is-invalid')).toBe(true);
    expect(host.prefs.imageFrontMatterKey).toBe('');
    expect(host.toast).toHaveBeenCalledWith('Use letters, digits, _, - and ., and do not start with a digit.', { kind: 'error' });
    enter(section, 'imageFrontMatterKey', '"img-dir":');
    expect(host.prefs.imageFrontMatterKey).toBe('img-dir');
    // Quality and size rows hide while optimisation is off.
    const select = section.querySelector<HTMLSelectElement>('select[data-key=imageOptimize]')!;
    select.value = '0';
    select.dispatchEvent(new Event('change'));
    expect(host.prefs.imageOptimize).toBe('off');
    expect(section.querySelector<HTMLInputElement>('input[data-key=imageQuality]')!.closest<HTMLElement>('.pref-row')!.hidden).toBe(true);
    expect(section.textContent).toContain('Image host settings bridge is unavailable.');
  });
});

describe('Capture & Daily notes rows', () => {
  beforeEach(() => document.body.replaceChildren());

  it('stores the fixed capture note as a safe workspace path', () => {
    const host = makeHost();
    host.prefs.inboxNoteMode = 'fixed';
    const section = buildCaptureTab(host);
    expect(enter(section, 'inboxNotePath', '/Inbox/').value).toBe('Inbox.md');
    expect(host.prefs.inboxNotePath).toBe('Inbox.md');
    enter(section, 'inboxNotePath', '');
    expect(host.prefs.inboxNotePath).toBe('收集箱.md');
    enter(section, 'inboxNotePath', '../../etc/x');
    expect(host.prefs.inboxNotePath).toBe('收集箱.md');
    const tip = section.querySelector('input[data-key=inboxNotePath]')!.closest('.pref-row')!.querySelector<HTMLElement>('.pref-tip')!;
    expect(tip.title).toBe("No capture destination yet: choose one above, otherwise fixed-note captures won't be written.");
  });

  it('chooses the capture destination with the chooser and shows the chosen workspace', async () => {
    const host = makeHost();
    host.chooseCaptureDestination = vi.fn(async () => {
      Object.assign(host.prefs, { inboxWorkspaceId: 'w1', inboxWorkspaceRef: '/home/u/Notes', inboxWorkspaceKind: 'desktop' });
    });
    const section = buildCaptureTab(host);
    document.body.append(section);
    expect(section.textContent).not.toContain('not include');
    const choose = section.querySelector<HTMLButtonElement>('.pref-capture-choose')!;
    expect(choose.textContent).toBe('Choose');
    expect(choose.closest('.pref-row')!.querySelector('.pref-label-text')!.textContent).toBe('Capture to');
    choose.click();
    await vi.waitFor(() => expect(section.textContent).toContain('/home/u/Notes (current default workspace)'));
    expect(host.chooseCaptureDestination).toHaveBeenCalledOnce();
    expect(section.querySelector('.pref-capture-choose')!.textContent).toBe('Change');
    expect(section.querySelector('.pref-capture-create')).toBeNull();
  });

  it('creates the default capture folder from the tab, and says so when it could not', async () => {
    const host = makeHost();
    const made = [false, true];
    host.createCaptureDestination = vi.fn(async () => {
      const ok = made.shift()!;
      if (ok) Object.assign(host.prefs, { inboxWorkspaceId: 'w2', inboxWorkspaceRef: '/home/u/Documents/Velk', inboxWorkspaceKind: 'desktop' });
      return ok;
    });
    const section = buildCaptureTab(host);
    document.body.append(section);
    const create = section.querySelector<HTMLButtonElement>('.pref-capture-create')!;
    expect(create.textContent).toBe('Create Velk in the system Documents folder');
    const failed = section.querySelector<HTMLElement>('.pref-capture-create-failed')!;
    expect(failed.hidden).toBe(true);
    create.click();
    await vi.waitFor(() => expect(failed.hidden).toBe(false));
    expect(failed.textContent).toBe("Couldn't create it — choose a folder instead.");
    expect(create.disabled).toBe(false);
    create.click();
    await vi.waitFor(() => expect(section.textContent).toContain('/home/u/Documents/Velk (current default workspace)'));
    expect(section.querySelector('.pref-capture-create')).toBeNull();
    expect(host.createCaptureDestination).toHaveBeenCalledTimes(2);
  });

  it('daily-note changes save and announce themselves without applying the record', () => {
    const host = makeHost();
    const heard = vi.fn();
    window.addEventListener('velk:daily-settings-changed', heard);
    const section = buildCaptureTab(host);
    const weekly = Array.from(section.querySelectorAll<HTMLButtonElement>('.pref-segment-button')).find((b) => b.textContent === 'Weekly')!;
    weekly.click();
    expect(host.prefs.dailyFormat).toBe('GGGG-[W]WW');
    expect(section.querySelector<HTMLInputElement>('input[data-key=dailyFormat]')!.value).toBe('GGGG-[W]WW');
    expect(heard).toHaveBeenCalledOnce();
    expect(host.savePrefs).toHaveBeenCalled();
    expect(host.applyPreferences).not.toHaveBeenCalled();
    window.removeEventListener('velk:daily-settings-changed', heard);
  });

  it('switches the calendar plugin, hides its rows while off, and saves its options with the daily-settings event', () => {
    const on = new Map([['calendar', true]]);
    const setEnabled = vi.fn((id: string, value: boolean) => void on.set(id, value));
    const host = makeHost({ builtinPlugins: () => ({ isEnabled: (id) => on.get(id) === true, setEnabled }) });
    const heard = vi.fn();
    window.addEventListener('velk:daily-settings-changed', heard);
    const section = buildCaptureTab(host);
    const options = section.querySelector<HTMLElement>('.pref-calendar-options')!;
    const sunday = Array.from(options.querySelectorAll<HTMLButtonElement>('.pref-segment-button')).find((b) => b.textContent === 'Sunday')!;
    sunday.click();
    const flip = (input: HTMLInputElement) => {
      input.checked = !input.checked;
      input.dispatchEvent(new Event('change'));
    };
    flip(options.querySelector<HTMLInputElement>('input[data-key=calendarShowWeekNumbers]')!);
    expect([host.prefs.calendarWeekStart, host.prefs.calendarShowWeekNumbers]).toEqual(['sunday', true]);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(host.applyPreferences).not.toHaveBeenCalled();
    // Lunar dates are a row of the Chinese interface only.
    expect(options.querySelector('input[data-key=calendarShowLunar]')).toBeNull();
    const toggle = section.querySelector<HTMLInputElement>('input[data-key=calendarEnabled]')!;
    expect(toggle.checked).toBe(true);
    flip(toggle);
    expect(setEnabled).toHaveBeenCalledWith('calendar', false);
    expect(options.hidden).toBe(true);
    window.removeEventListener('velk:daily-settings-changed', heard);
  });

  it('records a shortcut, keeps recording on a bare key, shows a refusal and Escape closes nothing', async () => {
    const invoke = vi.fn(async () => {
      throw 'not available';
    });
    const host = makeHost({ invoke });
    const opener = new PreferencesOpener(() => host, modal, () => [{ title: 'Capture & Daily notes', build: (h) => buildCaptureTab(h) }]);
    const closed = opener.open();
    const recorder = document.querySelector<HTMLButtonElement>('.pref-hotkey-button')!;
    recorder.click();
    keydown({ key: 'k', code: 'KeyK' });
    expect(recorder.classList.contains('is-recording')).toBe(true);
    expect(document.querySelector('.pref-shortcut-note')!.textContent).toBe('Use a letter, digit or F1–F24 with Ctrl/Cmd, Alt or Shift.');
    keydown({ key: 'Escape' });
    expect(recorder.classList.contains('is-recording')).toBe(false);
    expect(document.querySelector('.modal-prefs')).not.toBeNull();
    recorder.click();
    keydown({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'CommandOrControl+Shift+K' }));
    await vi.waitFor(() =>
      expect(document.querySelector('.pref-shortcut-note')!.textContent).toBe('Registration failed — another app may own it. Try another combo.'),
    );
    expect(host.prefs.captureShortcut).toBe('');
    opener.close();
    await closed;
  });
});

describe('daily-note folder suggestions', () => {
  it('lists folders naturally and leaves hidden folders and their insides out', () => {
    const dir = (path: string, children: object[] = []) => ({ name: path.split('/').pop()!, path, kind: 'directory', children });
    const root = {
      name: 'ws',
      path: '',
      kind: 'directory',
      children: [dir('Notes 10'), dir('.obsidian', [dir('.obsidian/plugins')]), dir('Notes 2', [dir('Notes 2/sub'), { name: 'a.md', path: 'Notes 2/a.md', kind: 'file' }])],
    };
    expect(folderSuggestions(root as never)).toEqual(['Notes 2', 'Notes 2/sub', 'Notes 10']);
  });
});

describe('Privacy & Secrets', () => {
  it('lists saved secrets without their values and clears one after asking', async () => {
    const store = [{ pluginId: 'image-host', pluginName: 'Image host', field: 'token', label: 'API token', updatedAt: 1 }];
    const secrets = { listSecrets: vi.fn(async () => [...store]), delete: vi.fn(async () => void store.pop()) };
    const host = makeHost();
    const section = buildPrivacyTab(host, secrets);
    await vi.waitFor(() => expect(section.textContent).toContain('API token · token'));
    section.querySelector<HTMLButtonElement>('.prefs-secrets .is-danger')!.click();
    await vi.waitFor(() => expect(section.textContent).toContain('No plugin secrets saved.'));
    expect(secrets.delete).toHaveBeenCalledWith('image-host', 'token');
    expect(host.toast).toHaveBeenCalledWith('Secret cleared', { kind: 'success' });
  });
});
