// The update client in the interface: the title-bar button, the offer dialog, the
// announcement and failure toasts, the download-source dialog and the release-notes tab.
import { pairText, uiText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import type { UpdateManager, UpdateState } from './manager';
import { BUILT_IN_VERSION } from './rules';
import './updates.css';

export const NOTES_PENDING_KEY = 'update-notes-pending';
export const LAST_RUN_VERSION_KEY = 'velk.last-run-version';

const T = {
  upToDate: ['已是最新版本', "You're up to date"],
  unreachable: ['连不上更新服务器，请稍后重试或手动下载', 'Cannot reach the update server — try again later or download manually'],
  installUpdate: ['安装更新', 'Install update'],
  restartUpdate: ['重启更新', 'Restart to update'],
  downloading: ['下载中', 'Downloading'],
  update: ['更新', 'Update'],
  inBackground: ['正在后台下载更新…', 'Downloading the update in the background…'],
  dialogTitle: ['发现新版本', 'Update available'],
  newAvailable: ['有新版本可用。', 'A new version is available.'],
  notesOpen: ['更新说明已在临时标签中打开；关闭该标签即丢弃，不会保存。', 'Release notes are open in a temporary tab; closing it discards them.'],
  web: ['刷新后生效；未保存的文档会先落盘。', 'The app will reload; unsaved documents are saved first.'],
  android: ['下载完成后会拉起系统安装器，需要点一次「安装」；笔记不受影响。', 'The system installer opens after downloading; tap Install. Your notes are unaffected.'],
  desktop: ['下载完成后可在标题栏一键重启。', 'After downloading, restart from the title bar.'],
  managed: ['这份 Velk 由系统安装，将打开下载页面。', 'This copy is managed by your system; the download page will open.'],
  later: ['稍后', 'Later'],
  reloadNow: ['立即刷新', 'Reload now'],
  downloadUpdate: ['下载更新', 'Download update'],
  downloadInstall: ['下载并安装', 'Download and install'],
  openPage: ['打开下载页面', 'Open download page'],
  downloadFailed: ['下载更新失败', 'Update download failed'],
  reloading: ['正在刷新…', 'Reloading…'],
  changeSource: ['换下载源', 'Change source'],
  manual: ['手动下载', 'Download manually'],
  view: ['查看', 'View'],
  restartNow: ['立即重启', 'Restart now'],
  downloaded: ['更新已下载，重启后生效', 'Update downloaded — restart to apply'],
  sourceTitle: ['下载源', 'Download source'],
  sourcePrefix: ['自定义镜像前缀', 'Custom mirror prefix'],
  sourcePlaceholder: ['镜像前缀，例如 https://…', 'Mirror prefix, e.g. https://…'],
  sourceNote: ['下载失败时会自动尝试其他线路；这里只决定优先使用哪一类。', 'Failed downloads fall back to other routes automatically; this only sets the preferred route.'],
  save: ['保存', 'Save'],
  sourceSaved: ['下载源已更新', 'Download source updated'],
  fullHistory: ['完整更新说明与历史版本：', 'Full release history: '],
} as const;
const t = (pair: readonly [string, string]) => pairText(pair[0], pair[1]);

const SOURCES: readonly [string, readonly [string, string]][] = [
  ['auto', ['自动（测速选最快）', 'Automatic (fastest available)']],
  ['official', ['GitHub 官方', 'GitHub only']],
  ['mirror', ['公共镜像', 'Public mirrors']],
  ['custom', ['自定义镜像', 'Custom mirror']],
];

export interface UpdateUiHost {
  document: Document;
  updates: UpdateManager;
  titlebar(): HTMLElement | null;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  modal<T>(options: ModalOptions<T>, doc?: Document): Promise<T | undefined>;
  prefs(): { autoDownloadUpdates: boolean; downloadSource: string; customMirror: string };
  savePrefs(): void;
  restart(): Promise<void>;
  openExternal(address: string): void;
  downloadPage(): string;
  releasesPage(): string;
  /** Opens a transient notes tab (answers the tab); `activate` false leaves the current tab in front. */
  openNotesTab(title: string, body: string, activate: boolean): unknown;
  openReleasesHelp(): void;
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<unknown>; delete(key: string): Promise<unknown> };
  log(tag: string, detail?: unknown): void;
}

export class UpdateUi {
  private button: HTMLButtonElement | null = null;
  private readonly announced = new Set<string>();
  private readonly notesOpened = new Set<string>();
  /** The tab whose notes come back after a restart until it is closed. */
  private rememberedTab: unknown = null;

  constructor(private readonly host: UpdateUiHost) {}

  private get updates(): UpdateManager {
    return this.host.updates;
  }

  /** " v0.2.0", or nothing when the version is unknown. */
  private v(state: UpdateState): string {
    return state.latest && state.channel !== 'web' ? ` v${state.latest}` : '';
  }

  renderUpdateState(state: UpdateState): void {
    const button = this.ensureButton();
    if (button) {
      const shown = state.phase === 'available' || state.phase === 'downloading' || state.phase === 'ready';
      button.hidden = !shown;
      button.classList.toggle('is-ready', state.phase === 'ready');
      button.classList.toggle('is-downloading', state.phase === 'downloading');
      const label = button.querySelector('.titlebar-update-label')!;
      const v = this.v(state);
      const android = state.channel === 'android';
      let text = '';
      let tip = '';
      if (state.phase === 'ready') {
        text = t(android ? T.installUpdate : T.restartUpdate);
        tip = android ? pairText(`更新${v} 已下载，点击安装`, `Update${v} downloaded — click to install`) : pairText(`更新${v} 已下载，点击重启`, `Update${v} downloaded — click to restart`);
      } else if (state.phase === 'downloading') {
        text = typeof state.progress === 'number' ? `${Math.round(state.progress * 100)}%` : t(T.downloading);
        tip = pairText(`正在后台下载更新${v}`, `Downloading update${v} in the background`);
      } else if (state.phase === 'available') {
        text = t(T.update);
        tip = pairText(`发现新版本${v}`, `New version${v} available`);
      }
      label.textContent = text;
      button.title = tip;
      button.setAttribute('aria-label', tip);
    }
    this.announce(state);
  }

  private announce(state: UpdateState): void {
    const version = state.latest ?? state.current;
    const v = this.v(state);
    if (state.phase === 'available' && !this.host.prefs().autoDownloadUpdates && !this.announced.has(`available:${version}`)) {
      this.announced.add(`available:${version}`);
      this.host.toast(pairText(`新版本${v} 可用`, `A new version${v} is available`), { kind: 'info', timeout: 8000, action: { label: t(T.view), run: () => void this.handleUpdateClick() } });
    }
    if (state.phase === 'ready' && state.channel === 'desktop' && !this.announced.has(`ready:${version}`)) {
      this.announced.add(`ready:${version}`);
      this.host.toast(t(T.downloaded), { kind: 'success', timeout: 10_000, action: { label: t(T.restartNow), run: () => void this.handleUpdateClick() } });
    }
  }

  private ensureButton(): HTMLButtonElement | null {
    if (this.button?.isConnected) return this.button;
    const bar = this.host.titlebar();
    if (!bar) return null;
    const doc = this.host.document;
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'titlebar-update';
    button.hidden = true;
    button.dataset.noDrag = '';
    const label = doc.createElement('span');
    label.className = 'titlebar-update-label';
    button.append(label);
    button.addEventListener('click', () => void this.handleUpdateClick());
    const controls = bar.querySelector('.window-controls');
    if (controls) controls.before(button);
    else bar.append(button);
    this.button = button;
    return button;
  }

  async checkForUpdates(): Promise<void> {
    const state = await this.updates.check(true);
    if (state.phase === 'up-to-date') this.host.toast(t(T.upToDate), { kind: 'success' });
    else if (state.phase === 'error') this.checkFailed(state.error);
    else if (state.phase === 'available') await this.promptUpdate(state);
  }

  async handleUpdateClick(): Promise<void> {
    const state = this.updates.state;
    try {
      if (state.phase === 'ready') {
        if (this.updates.hasPendingInstall()) {
          await this.updates.installPending();
          await this.host.restart();
          return;
        }
        await this.updates.apply();
      } else if (state.phase === 'downloading') {
        this.host.toast(t(T.inBackground), { kind: 'info' });
      } else if (state.phase === 'available') {
        if (this.updates.managedBySystem) await this.updates.apply();
        else await this.promptUpdate(state);
      } else {
        await this.checkForUpdates();
      }
    } catch (error) {
      this.host.log('[update] action failed', error);
      this.downloadFailed(t(T.unreachable));
    }
  }

  async promptUpdate(state: UpdateState = this.updates.state): Promise<void> {
    if (state.phase !== 'available') return;
    const doc = this.host.document;
    const body = doc.createElement('div');
    const line = (text: string) => {
      const p = doc.createElement('p');
      p.textContent = text;
      body.append(p);
    };
    line(state.latest && state.channel !== 'web' ? `v${state.current} → v${state.latest}` : t(T.newAvailable));
    if (state.notes) line(t(T.notesOpen));
    const managed = this.updates.managedBySystem;
    line(t(managed ? T.managed : state.channel === 'web' ? T.web : state.channel === 'android' ? T.android : T.desktop));
    const primary = t(managed ? T.openPage : state.channel === 'web' ? T.reloadNow : state.channel === 'android' ? T.downloadUpdate : T.downloadInstall);
    const choice = await this.host.modal<boolean>({
      title: t(T.dialogTitle),
      body,
      className: 'update-dialog',
      dismissValue: false,
      buttons: [
        { label: t(T.later), value: false },
        { label: primary, value: true, primary: true },
      ],
    }, doc);
    if (choice !== true) return;
    try {
      await this.updates.apply();
    } catch (error) {
      this.host.log('[update] download failed', error);
      this.downloadFailed(t(T.unreachable));
      return;
    }
    const after = this.updates.state;
    if (after.phase === 'error') this.downloadFailed(after.error || t(T.downloadFailed));
    else if (after.channel === 'web' && after.phase === 'ready') this.host.toast(t(T.reloading), { kind: 'info' });
  }

  /** An error toast for 8 s with the action that opens the download-source chooser. */
  downloadFailed(message: string): void {
    this.host.toast(message, { kind: 'error', timeout: 8000, action: { label: t(T.changeSource), run: () => void this.chooseDownloadSource() } });
  }

  private checkFailed(message?: string): void {
    this.host.toast(message || t(T.unreachable), { kind: 'error', timeout: 8000, action: { label: t(T.manual), run: () => this.host.openExternal(this.host.downloadPage()) } });
  }

  async chooseDownloadSource(): Promise<void> {
    const doc = this.host.document;
    const prefs = this.host.prefs();
    const body = doc.createElement('div');
    body.className = 'download-source';
    const radios: HTMLInputElement[] = [];
    for (const [value, label] of SOURCES) {
      const row = doc.createElement('label');
      const radio = doc.createElement('input');
      radio.type = 'radio';
      radio.name = 'velk-download-source';
      radio.value = value;
      radio.checked = prefs.downloadSource === value;
      radios.push(radio);
      row.append(radio, doc.createTextNode(` ${t(label)}`));
      body.append(row);
    }
    const field = doc.createElement('input');
    field.type = 'text';
    field.className = 'modal-input';
    field.value = prefs.customMirror;
    field.placeholder = t(T.sourcePlaceholder);
    field.spellcheck = false;
    field.autocapitalize = 'off';
    field.setAttribute('aria-label', t(T.sourcePrefix));
    const fieldRow = doc.createElement('label');
    fieldRow.className = 'download-source-custom';
    fieldRow.append(doc.createTextNode(t(T.sourcePrefix)), field);
    const syncField = () => (fieldRow.hidden = !radios.some((r) => r.checked && r.value === 'custom'));
    for (const radio of radios) radio.addEventListener('change', syncField);
    syncField();
    const note = doc.createElement('p');
    note.className = 'pref-note';
    note.textContent = t(T.sourceNote);
    body.append(fieldRow, note);
    const saved = await this.host.modal<boolean>({
      title: t(T.sourceTitle),
      body,
      dismissValue: false,
      buttons: [
        { label: uiText('ui.cancel', 'Cancel'), value: false },
        { label: t(T.save), value: true, primary: true },
      ],
      onOpen: (_dialog, close) => {
        body.addEventListener('keydown', (event) => {
          if (event.key === 'Enter' && !event.isComposing) {
            event.preventDefault();
            close(true);
          }
        });
      },
    }, doc);
    if (saved !== true) return;
    prefs.downloadSource = radios.find((r) => r.checked)?.value ?? prefs.downloadSource;
    prefs.customMirror = field.value.trim();
    this.host.savePrefs();
    this.host.toast(t(T.sourceSaved), { kind: 'success', timeout: 1800 });
  }

  // ---- Release notes -------------------------------------------------------------------

  async openWhatsNew(): Promise<void> {
    const current = this.updates.state.current || BUILT_IN_VERSION;
    const since = await this.updates.notesSince(current);
    if (!since) {
      this.host.openReleasesHelp();
      return;
    }
    const title = since.latest === current || !since.latest ? pairText(`更新说明 v${current}`, `What's new in v${current}`) : pairText(`更新说明（v${current} → v${since.latest}）`, `What's new (v${current} → v${since.latest})`);
    await this.openUpdateNotesTab(current, since.notes, { title, remember: false });
  }

  notesBody(title: string, notes: string): string {
    return [`# ${title}`, '', notes, '', '---', '', `${t(T.fullHistory)}[${this.host.releasesPage()}](${this.host.releasesPage()})`, ''].join('\n');
  }

  async openUpdateNotesTab(version: string, notes: string, options: { title?: string; remember?: boolean } = {}): Promise<void> {
    const title = options.title ?? pairText(`更新说明 v${version}`, `What's new in v${version}`);
    const body = this.notesBody(title, notes);
    this.notesOpened.add(version);
    const tab = this.host.openNotesTab(title, body, true);
    if (options.remember === false) return;
    this.rememberedTab = tab;
    await this.host.kv.set(NOTES_PENDING_KEY, { version, title, body }).catch(() => {});
  }

  /** A closed notes tab is not reopened after a restart. */
  tabClosed(tab: unknown): void {
    if (tab === null || tab !== this.rememberedTab) return;
    this.rememberedTab = null;
    void this.host.kv.delete(NOTES_PENDING_KEY).catch(() => {});
  }

  async restoreUpdateNotes(): Promise<void> {
    const pending = (await this.host.kv.get(NOTES_PENDING_KEY).catch(() => null)) as { version?: unknown; title?: unknown; body?: unknown } | null;
    if (!pending || typeof pending.title !== 'string' || typeof pending.body !== 'string' || !pending.body) return;
    const version = typeof pending.version === 'string' ? pending.version : '';
    if (this.notesOpened.has(version)) return;
    this.notesOpened.add(version);
    this.rememberedTab = this.host.openNotesTab(pending.title, pending.body, false);
  }

  async showUpgradeNotesOnce(storage: Pick<Storage, 'getItem' | 'setItem'> | null): Promise<void> {
    let last: string | null = null;
    try {
      last = storage?.getItem(LAST_RUN_VERSION_KEY) ?? null;
      if (last !== BUILT_IN_VERSION) storage?.setItem(LAST_RUN_VERSION_KEY, BUILT_IN_VERSION);
    } catch {
      return;
    }
    if (!last || last === BUILT_IN_VERSION || this.notesOpened.has(BUILT_IN_VERSION)) return;
    const notes = await this.updates.notesBetween(last, BUILT_IN_VERSION);
    if (notes) await this.openUpdateNotesTab(BUILT_IN_VERSION, notes);
  }
}
