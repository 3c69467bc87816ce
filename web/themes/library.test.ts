import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUILTIN_THEMES } from './builtin';
import { memoryFs } from './memory-fs.fixture';
import { importedThemeId, readImportedThemes, ThemeLibrary, type ThemeLibraryHost } from './library';
import type { ThemeRecord } from './theme-record';

function setup(files: Record<string, string | number> = {}, themeFolder = '') {
  const fs = memoryFs(files);
  const events = new EventTarget();
  const prefs = { themeFolder, theme: 'mistleaf' };
  let list: readonly ThemeRecord[] = BUILTIN_THEMES;
  const selected: string[] = [];
  const host: ThemeLibraryHost = {
    prefs,
    savePrefs: vi.fn(),
    fs,
    dataDir: async () => '/data',
    watch: vi.fn(),
    events,
    reloadThemes: async () => {
      list = [...BUILTIN_THEMES, ...(await library.loadFolderThemes())];
    },
    themes: () => list,
    selectTheme: async (id) => {
      selected.push(id);
      prefs.theme = id;
      return true;
    },
    english: () => true,
    confirm: vi.fn(async () => true),
    toast: vi.fn(),
  };
  const library: ThemeLibrary = new ThemeLibrary(host);
  return { fs, events, prefs, host, library, selected, list: () => list };
}

afterEach(() => vi.useRealTimers());

describe('the theme library', () => {
  it('uses <data>/themes by default, watches it and reloads 600 ms after the last change notice', async () => {
    vi.useFakeTimers();
    const { fs, events, library, host, list } = setup({ '/data/themes/a.css': 'body{}' });
    const changed = vi.fn();
    events.addEventListener('velk:themes-changed', changed);
    await library.reload();
    expect(library.status).toEqual({ path: '/data/themes', isDefault: true, count: 1 });
    expect(host.watch).toHaveBeenCalledWith('/data/themes');
    expect(changed).toHaveBeenCalledTimes(1);
    fs.files.set('/data/themes/b.css', 'body{}');
    const notice = (root: string) => events.dispatchEvent(new CustomEvent('velk:aux-fs', { detail: { kind: 'themes', root, paths: [] } }));
    notice('/data/themes');
    await vi.advanceTimersByTimeAsync(400);
    notice('/data/themes/');
    notice('/elsewhere');
    await vi.advanceTimersByTimeAsync(400);
    expect(changed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(changed).toHaveBeenCalledTimes(2);
    expect(list().filter((t) => t.external).map((t) => t.name)).toEqual(['A', 'B']);
  });

  it('keeps the previous themes when the folder cannot be read', async () => {
    const { fs, library } = setup({ '/data/themes/a.css': 'body{}' });
    await library.reload();
    fs.files.clear();
    const result = await library.reload();
    expect(result.error).toContain('No such file');
    expect(library.folderThemes.map((t) => t.name)).toEqual(['A']);
  });

  it('copies a built-in theme, then restoring deletes the copy and selects the built-in again', async () => {
    const { fs, library, selected, prefs } = setup({ '/t/keep.txt': '' }, '/t');
    prefs.theme = 'fjord';
    await library.createThemeFromBuiltin();
    const copy = library.folderThemes.find((t) => t.base === 'fjord')!;
    expect(copy).toBeDefined();
    expect(fs.files.has('/t/Fjord/theme.css')).toBe(true);
    expect(selected).toEqual([copy.id]);
    await library.resetBuiltinTheme(BUILTIN_THEMES.find((t) => t.id === 'fjord')!);
    expect(fs.files.has('/t/Fjord/theme.css')).toBe(false);
    expect(selected).toEqual([copy.id, 'fjord']);
  });

  it('edits a built-in theme through one copy: written once, selected, the folder opened', async () => {
    const { fs, library, selected, host } = setup({}, '/t');
    const opened: string[] = [];
    host.openFolder = async (path) => void opened.push(path);
    const fjord = BUILTIN_THEMES.find((t) => t.id === 'fjord')!;
    await library.editBuiltinCss(fjord);
    fs.files.set('/t/Fjord/theme.css', fs.files.get('/t/Fjord/theme.css') + '\n/* mine */');
    await library.editBuiltinCss(fjord);
    const copies = library.folderThemes.filter((t) => t.base === 'fjord');
    expect(copies).toHaveLength(1);
    expect(fs.files.get('/t/Fjord/theme.css')).toContain('/* mine */');
    expect(selected).toEqual([copies[0]!.id, copies[0]!.id]);
    expect(opened).toEqual(['/t', '/t']);
    expect(host.toast).toHaveBeenLastCalledWith('Theme folder opened. After editing, click Refresh under “Theme folder”.', { timeout: 6000 });
  });

  it('imports a picked sheet with its picked assets into a new folder and selects it', async () => {
    const { fs, library, selected, host } = setup({ '/t/keep.txt': '' }, '/t');
    const sheet = new File(['body{background:url("img/Dot.PNG?x=1")} p{background:url(other.png)}'], 'my_theme.css');
    const dot = new File(['PNG'], 'dot.png');
    await library.importThemeFiles([sheet, dot]);
    const css = fs.files.get('/t/my_theme/theme.css') as string;
    expect(css).toContain(`url("data:image/png;base64,${btoa('PNG')}")`);
    expect(css).toContain('url(other.png)');
    expect(JSON.parse(fs.files.get('/t/my_theme/manifest.json') as string)).toMatchObject({ name: 'my_theme', version: '1.0.0' });
    expect(selected).toHaveLength(1);
    expect(host.toast).toHaveBeenCalledWith('Copied to the theme folder', { kind: 'success' });
    await expect(library.importThemeFiles([dot])).rejects.toThrow('Choose a theme .css file (and optionally its asset files).');
  });

  it('deletes a folder theme, falls back to the default theme and refuses a source outside the folder', async () => {
    const { fs, library, selected, prefs } = setup({ '/t/x/theme.css': 'body{}', '/outside/theme.css': 'body{}' }, '/t');
    await library.reload();
    const theme = library.folderThemes[0]!;
    prefs.theme = theme.id;
    expect(await library.deleteTheme(theme)).toBe(true);
    expect(fs.files.has('/t/x/theme.css')).toBe(false);
    expect(selected).toEqual(['mistleaf']);
    await expect(library.deleteTheme({ ...theme, source: '/outside/theme.css' })).rejects.toThrow('无效的主题路径。');
    expect(fs.files.has('/outside/theme.css')).toBe(true);
  });
});

describe('imported themes (no theme folder)', () => {
  it('stores an import under its custom id, replaces one with the same id, lists and deletes it', async () => {
    const data = new Map<string, unknown>([['themes', [{ id: 'custom-old', name: 'Old', css: 'body{}' }, { id: 'x', name: 'bad' }, 'junk']]]);
    const store = { get: async (k: string) => data.get(k), set: async (k: string, v: unknown) => void data.set(k, v) };
    const { library, host, selected } = setup();
    Object.assign(host, { fs: null, store });
    expect((await library.loadExtraThemes()).map((t) => t.id)).toEqual(['custom-old']);
    await library.importThemeFiles([new File(['body{color:red}'], 'My Theme.v2.css')]);
    await library.importThemeFiles([new File(['body{color:blue}'], 'My Theme.v2.css')]);
    const stored = readImportedThemes(data.get('themes'));
    expect(stored.map((t) => [t.id, t.css])).toEqual([
      ['custom-old', 'body{}'],
      ['custom-my-theme-v2', 'body{color:blue}'],
    ]);
    expect(selected).toEqual(['custom-my-theme-v2', 'custom-my-theme-v2']);
    expect(host.toast).toHaveBeenCalledWith('Theme “My Theme.v2” imported.', { kind: 'success' });
    expect(await library.deleteTheme(stored[0]!)).toBe(true);
    expect(readImportedThemes(data.get('themes')).map((t) => t.id)).toEqual(['custom-my-theme-v2']);
    expect(importedThemeId('Über.CSS')).toBe('custom--ber');
  });
});
