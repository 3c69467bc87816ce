// The theme folder as the application holds it: where it is, its themes, reloads after
// changes on disk, and the operations of the theme lists (import, copies of built-in
// themes, restore, delete).
import { pairText, uiText } from '../i18n/texts';
import { isPlainObject } from '../platform/decode';
import { BUILTIN_THEMES, DEFAULT_THEME_ID } from './builtin';
import {
  builtinCopyFiles,
  deleteTarget,
  joinPath,
  mimeTypeOf,
  scanThemeFolder,
  writeThemeFolder,
  type FolderTheme,
  type ThemeFs,
} from './folder';
import { themeModes } from './engine';
import { themeDisplayName, type ThemeRecord } from './theme-record';

export const THEMES_CHANGED_EVENT = 'velk:themes-changed';
/** Key-value record of the themes imported into the application's storage. */
export const IMPORTED_THEMES_KEY = 'themes';

/** The key-value store imported themes live in. */
export interface ThemeStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

/** "custom-" + the lower-cased file stem, runs of anything but a–z and 0–9 turned into "-". */
export function importedThemeId(fileName: string): string {
  return `custom-${fileName.replace(/\.css$/i, '').toLowerCase().replace(/[^a-z0-9]+/g, '-')}`;
}

/** Ids of stored themes: imported files ("custom-…") and market themes ("theme:" and a plain name). */
function storedThemeId(id: string): boolean {
  return id.startsWith('custom-') || /^theme:[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(id);
}

/** Stored imported themes, each checked; anything malformed is left out. */
export function readImportedThemes(value: unknown): ThemeRecord[] {
  if (!Array.isArray(value)) return [];
  const themes: ThemeRecord[] = [];
  for (const raw of value) {
    if (!isPlainObject(raw)) continue;
    const { id, name, css } = raw;
    if (typeof id !== 'string' || !storedThemeId(id) || typeof name !== 'string' || typeof css !== 'string') continue;
    const theme: ThemeRecord = { id, name, css, builtin: false };
    if (typeof raw.nameEn === 'string') theme.nameEn = raw.nameEn;
    if (typeof raw.darkCss === 'string') theme.darkCss = raw.darkCss;
    if (typeof raw.lightCss === 'string') theme.lightCss = raw.lightCss;
    if (typeof raw.exportExtra === 'string') theme.exportExtra = raw.exportExtra;
    if (Array.isArray(raw.modes)) theme.modes = raw.modes.filter((m): m is 'light' | 'dark' => m === 'light' || m === 'dark');
    themes.push(theme);
  }
  return themes;
}
export const RELOAD_DELAY_MS = 600;

export interface ThemeLibraryHost {
  /** The preference `themeFolder` (empty: the default folder). */
  prefs: { themeFolder: string; theme: string };
  savePrefs(): void;
  /** Native file access; null outside the desktop shell. */
  fs: ThemeFs | null;
  /** The application data folder. */
  dataDir(): Promise<string>;
  /** Registers the folder with the auxiliary-folder watcher. */
  watch?(path: string): void;
  /** Window events: `velk:aux-fs` in, `velk:themes-changed` out. */
  events: EventTarget;
  /** Rebuilds the theme list and re-applies the theme. */
  reloadThemes(): Promise<unknown>;
  themes(): readonly ThemeRecord[];
  selectTheme(id: string): Promise<boolean>;
  english(): boolean;
  confirm(title: string, body: string, confirmLabel: string, danger?: boolean): Promise<boolean>;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  /** Shows a folder in the file manager. */
  openFolder?(path: string): Promise<void>;
  /** Asks for a folder; null when cancelled. */
  pickFolder?(): Promise<string | null>;
  /** Storage of imported themes (used where there is no theme folder: the browser edition). */
  store?: ThemeStore;
}

export interface FolderStatus {
  path: string | null;
  isDefault: boolean;
  count: number;
  error?: string;
}

export class ThemeLibrary {
  folderThemes: FolderTheme[] = [];
  imported: ThemeRecord[] = [];
  status: FolderStatus = { path: null, isDefault: true, count: 0 };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private watched: string | null = null;

  constructor(private readonly host: ThemeLibraryHost) {
    host.events.addEventListener('velk:aux-fs', (event) => {
      const detail = (event as CustomEvent<{ kind?: string; root?: string }>).detail;
      if (detail?.kind !== 'themes' || !this.status.path) return;
      if (detail.root && detail.root.replace(/\/+$/, '') !== this.status.path.replace(/\/+$/, '')) return;
      this.scheduleReload();
    });
  }

  /** Reloads the folder themes 600 ms after the last change notice. */
  scheduleReload(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.reload();
    }, RELOAD_DELAY_MS);
  }

  /** The theme folder: the preference, else `<data>/themes` (created when asked). */
  async resolveThemeFolder(create = false): Promise<string | null> {
    const chosen = this.host.prefs.themeFolder.trim();
    if (chosen) return chosen;
    if (!this.host.fs) return null;
    const path = joinPath(await this.host.dataDir(), 'themes');
    if (create) await this.host.fs.makeDir(path).catch(() => undefined);
    return path;
  }

  /** The imported themes, then the folder's themes: the theme list after the built-in ones. */
  async loadExtraThemes(): Promise<ThemeRecord[]> {
    try {
      this.imported = this.host.store ? readImportedThemes(await this.host.store.get(IMPORTED_THEMES_KEY)) : [];
    } catch (error) {
      console.warn('[themes] imported themes unreadable', error);
    }
    return [...this.imported, ...(await this.loadFolderThemes())];
  }

  /** Reads the folder's themes (the theme list's third part). */
  async loadFolderThemes(): Promise<FolderTheme[]> {
    const fs = this.host.fs;
    let path: string | null = null;
    try {
      path = await this.resolveThemeFolder(true);
    } catch (error) {
      this.status = { path: null, isDefault: !this.host.prefs.themeFolder, count: 0, error: String(error) };
      return this.folderThemes;
    }
    if (!fs || !path) {
      this.folderThemes = [];
      this.status = { path: null, isDefault: true, count: 0 };
      return [];
    }
    const result = await scanThemeFolder(fs, path);
    const isDefault = !this.host.prefs.themeFolder.trim();
    if (result.error) {
      // The previous themes stay in place.
      this.status = { path, isDefault, count: this.folderThemes.length, error: result.error };
    } else {
      this.folderThemes = result.themes;
      this.status = { path, isDefault, count: result.themes.length };
    }
    if (this.watched !== path) {
      this.watched = path;
      this.host.watch?.(path);
    }
    return this.folderThemes;
  }

  /** Reloads the theme list, re-applies and tells the page. */
  async reload(): Promise<{ count: number; error?: string }> {
    await this.host.reloadThemes();
    this.host.events.dispatchEvent(new Event(THEMES_CHANGED_EVENT));
    return { count: this.status.count, error: this.status.error };
  }

  async refreshThemeFolder(): Promise<{ count: number; error?: string }> {
    return this.reload();
  }

  private announceLoaded(result: { count: number; error?: string }): void {
    if (result.error) this.host.toast(result.error, { kind: 'error', timeout: 7000 });
    else this.host.toast(uiText('theme.folderLoaded', 'Theme folder read: {n} themes').replace('{n}', String(result.count)), { kind: 'success' });
  }

  async pickThemeFolder(): Promise<void> {
    const path = await this.host.pickFolder?.();
    if (!path) return;
    this.host.prefs.themeFolder = path;
    this.host.savePrefs();
    this.announceLoaded(await this.reload());
  }

  async clearThemeFolder(): Promise<void> {
    this.host.prefs.themeFolder = '';
    this.host.savePrefs();
    await this.reload();
  }

  async openThemeFolder(): Promise<void> {
    const path = await this.resolveThemeFolder(true);
    if (!path || !this.host.openFolder) {
      this.host.toast(uiText('theme.folderWebOpen', 'The browser version cannot open system folders; use “Choose folder”.'), { kind: 'error' });
      return;
    }
    await this.host.openFolder(path);
  }

  private async writableFolder(): Promise<{ fs: ThemeFs; root: string }> {
    const root = await this.resolveThemeFolder(true);
    if (!this.host.fs || !root) throw new Error(uiText('theme.folderNeeded', 'Choose a theme folder in Settings → Appearance first.'));
    return { fs: this.host.fs, root };
  }

  /** Writes picked files as a new folder theme (the .css with its picked assets inlined) and selects it. */
  async importThemeFiles(files: readonly File[]): Promise<void> {
    const sheet = files.find((f) => /\.css$/i.test(f.name));
    if (!sheet) throw new Error(pairText('请选择主题 .css 文件（可同时选择它的资源文件）。', 'Choose a theme .css file (and optionally its asset files).'));
    const byName = new Map(files.filter((f) => f !== sheet).map((f) => [f.name.toLowerCase(), f]));
    let css = await sheet.text();
    const refs = [...css.matchAll(/url\(\s*(['"]?)([^'")]*)\1\s*\)/g)];
    for (const m of refs) {
      const ref = m[2]!.trim();
      if (!ref || /^(data:|https?:|#)/i.test(ref)) continue;
      const name = ref.replace(/[?#].*$/, '').split(/[/\\]/).pop()!.toLowerCase();
      const file = byName.get(name);
      if (!file) continue;
      const bytes = new Uint8Array(await file.arrayBuffer());
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      css = css.split(m[0]).join(`url("data:${mimeTypeOf(file.name)};base64,${btoa(binary)}")`);
    }
    const stem = sheet.name.replace(/\.css$/i, '');
    if (!this.host.fs && this.host.store) {
      await this.storeImported({ id: importedThemeId(sheet.name), name: stem, nameEn: stem, css, builtin: false });
      return;
    }
    const { fs, root } = await this.writableFolder();
    const probe: ThemeRecord = { id: 'import', name: stem, css };
    const manifest = { name: stem, version: '1.0.0', modes: themeModes(probe) };
    const dir = await writeThemeFolder(fs, root, stem, { 'theme.css': css, 'manifest.json': `${JSON.stringify(manifest, null, 2)}\n` });
    await this.reload();
    const added = this.folderThemes.find((t) => t.source === joinPath(dir, 'theme.css'));
    if (added) await this.host.selectTheme(added.id);
    this.host.toast(uiText('theme.importedFolder', 'Copied to the theme folder'), { kind: 'success' });
  }

  private async storeImported(theme: ThemeRecord): Promise<void> {
    const store = this.host.store!;
    const kept = readImportedThemes(await store.get(IMPORTED_THEMES_KEY)).filter((t) => t.id !== theme.id);
    await store.set(IMPORTED_THEMES_KEY, [...kept, theme]);
    await this.reload();
    await this.host.selectTheme(theme.id);
    this.host.toast(pairText(`主题“${theme.name}”已导入。`, `Theme “${theme.name}” imported.`), { kind: 'success' });
  }

  /** The editable copy of a built-in theme in the folder, if there is one. */
  themeCopyOf(theme: ThemeRecord): FolderTheme | undefined {
    return this.folderThemes.find((t) => t.base === theme.id);
  }

  /** Writes an editable copy of a built-in theme, reloads and selects it. */
  async exportThemeToFolder(theme: ThemeRecord): Promise<FolderTheme | undefined> {
    const { fs, root } = await this.writableFolder();
    const dir = await writeThemeFolder(fs, root, themeDisplayName(theme, this.host.english()), builtinCopyFiles(theme));
    await this.reload();
    const copy = this.folderThemes.find((t) => t.source === joinPath(dir, 'theme.css'));
    if (copy) await this.host.selectTheme(copy.id);
    this.host.toast(uiText('theme.copied', 'Copied to the theme folder; you can edit it there'), { kind: 'success' });
    return copy;
  }

  /**
   * "Edit CSS…" on a built-in theme: selects its editable copy (written first when missing),
   * opens the theme folder in the file manager and says where to refresh afterwards.
   */
  async editBuiltinCss(theme: ThemeRecord): Promise<void> {
    let copy = this.themeCopyOf(theme);
    if (!copy) {
      const { fs, root } = await this.writableFolder();
      const dir = await writeThemeFolder(fs, root, themeDisplayName(theme, this.host.english()), builtinCopyFiles(theme));
      await this.reload();
      copy = this.folderThemes.find((t) => t.source === joinPath(dir, 'theme.css'));
    }
    if (copy) await this.host.selectTheme(copy.id);
    const path = await this.resolveThemeFolder(true);
    if (!path || !this.host.openFolder) {
      this.host.toast(uiText('theme.folderWebOpen', 'The browser version cannot open system folders; use “Choose folder”.'), { kind: 'error' });
      return;
    }
    await this.host.openFolder(path);
    this.host.toast(pairText('已打开主题文件夹，改完在“主题文件夹”里点刷新。', 'Theme folder opened. After editing, click Refresh under “Theme folder”.'), { timeout: 6000 });
  }

  /** Asks which built-in theme to copy: the current one when it is built in, else the default. */
  async createThemeFromBuiltin(): Promise<void> {
    const yes = await this.host.confirm(
      pairText('从内置主题创建', 'Create from built-in'),
      pairText('复制一份到主题文件夹，之后可直接编辑 CSS。', 'Copies the theme into the theme folder so you can edit its CSS.'),
      pairText('复制', 'Copy'),
    );
    if (!yes) return;
    const current = BUILTIN_THEMES.find((t) => t.id === this.host.prefs.theme) ?? BUILTIN_THEMES.find((t) => t.id === DEFAULT_THEME_ID)!;
    await this.exportThemeToFolder(current);
  }

  /** Deletes every editable copy of a built-in theme after asking. */
  async resetBuiltinTheme(theme: ThemeRecord): Promise<void> {
    const copies = this.folderThemes.filter((t) => t.base === theme.id);
    if (!copies.length) return;
    const name = themeDisplayName(theme, this.host.english());
    const yes = await this.host.confirm(
      pairText('恢复默认主题', 'Restore default theme'),
      pairText(`删除「${name}」的 ${copies.length} 份可编辑副本，回到内置版本？副本里的修改会丢失。`, `Delete ${copies.length} editable cop${copies.length === 1 ? 'y' : 'ies'} of “${name}” and go back to the built-in version? Changes in the copies are lost.`),
      pairText('恢复默认', 'Restore default'),
      true,
    );
    if (!yes) return;
    const inUse = copies.some((t) => t.id === this.host.prefs.theme);
    for (const copy of copies) await this.removeFolderTheme(copy);
    await this.reload();
    if (inUse) await this.host.selectTheme(theme.id);
    this.host.toast(pairText('已恢复内置版本', 'Built-in version restored'), { kind: 'success' });
  }

  private async removeFolderTheme(theme: ThemeRecord): Promise<void> {
    const root = await this.resolveThemeFolder(false);
    if (!root || !this.host.fs) throw new Error('没有配置主题文件夹。');
    await this.host.fs.remove(deleteTarget(theme, root));
  }

  /** Removes a folder or imported theme after asking; the default theme takes over when it was in use. */
  async deleteTheme(theme: ThemeRecord): Promise<boolean> {
    if (theme.builtin) return false;
    const name = themeDisplayName(theme, this.host.english());
    const body = theme.external
      ? pairText(`确定删除「${name}」？文件会从主题文件夹中移除。`, `Delete “${name}”? Its files are removed from the theme folder.`)
      : pairText(`确定删除「${name}」？主题会从应用存储中移除。`, `Delete “${name}”? The theme is removed from the app's storage.`);
    const yes = await this.host.confirm(pairText('删除主题', 'Delete theme'), body, pairText('删除', 'Delete'), true);
    if (!yes) return false;
    if (theme.external) {
      await this.removeFolderTheme(theme);
    } else {
      const store = this.host.store;
      if (!store) return false;
      await store.set(IMPORTED_THEMES_KEY, readImportedThemes(await store.get(IMPORTED_THEMES_KEY)).filter((t) => t.id !== theme.id));
    }
    const inUse = this.host.prefs.theme === theme.id;
    await this.reload();
    if (inUse) await this.host.selectTheme(DEFAULT_THEME_ID);
    this.host.toast(pairText('主题已删除', 'Theme deleted'), { kind: 'success' });
    return true;
  }
}
