import { describe, expect, it } from 'vitest';
import { testHosts } from '../../plugins/market/hosts';
import { parseRegistryIndex } from '../../plugins/market/registry-index';
import { sha256Hex } from '../../plugins/market/repo-fetch';
import { DownloadSources, type FetchLike } from '../../plugins/market/sources';
import { scanThemeFolder } from '../folder';
import { memoryFs } from '../memory-fs.fixture';
import { readImportedThemes } from '../library';
import { fetchThemePackage, findThemeUpdates, installThemePackage, THEME_INSTALLED_KEY, themeBackupKey } from './theme-market';
import { installThemeToStorage } from './theme-storage-install';
import { miniaturePalettes, themePreview } from './theme-preview';
import { ThemeMarketDialog } from './theme-market-dialog';

const O = 'http://127.0.0.1:9';
const network = { mode: 'official' as const, customMirror: '' };

function serve(files: Record<string, string>) {
  const fetch: FetchLike = async (url) => {
    const path = url.slice(`${O}/raw/`.length);
    return files[path] !== undefined ? new Response(files[path]) : new Response('', { status: 404 });
  };
  return new DownloadSources({ fetch, hosts: testHosts(O), storage: null, log: { warn: () => {} } });
}

const entryOf = (fields: Record<string, unknown>) =>
  parseRegistryIndex({ themes: [{ repo: 't/ink', id: 'ink', name: 'Ink', version: '1.1.0', tag: 'v1', ...fields }] }, 'o', { official: true }).themes[0]!;

function deps(fs: ReturnType<typeof memoryFs>, failReload = false) {
  const map = new Map<string, unknown>();
  const kv = { get: async (k: string) => map.get(k), set: async (k: string, v: unknown) => void map.set(k, v), delete: async (k: string) => void map.delete(k) };
  return {
    map,
    deps: {
      fs, kv, folder: async () => '/themes', now: () => 100,
      reload: async () => (failReload ? [] : (await scanThemeFolder(fs, '/themes')).themes),
    },
  };
}

describe('theme market', () => {
  it('checks every file the digest map names, not just the sheet', async () => {
    const files = { 't/ink/v1/theme.css': 'body{}', 't/ink/v1/theme-dark.css': 'body{color:red}', 't/ink/v1/manifest.json': '{"name":"Ink"}' };
    const sources = serve(files);
    const good = { theme: await sha256Hex('body{}'), dark: await sha256Hex('body{color:red}') };
    const pkg = await fetchThemePackage(sources, entryOf({ sha256: good }), network);
    expect(Object.keys(pkg.files).sort()).toEqual(['manifest.json', 'theme-dark.css', 'theme.css']);
    for (const bad of [{ ...good, dark: 'ab' }, { ...good, theme: 'ab' }, { ...good, light: 'ab' }]) {
      await expect(fetchThemePackage(sources, entryOf({ sha256: bad }), network)).rejects.toThrow('Theme file checksum mismatch');
    }
    await expect(fetchThemePackage(serve({ 't/ink/v1/theme.css': '  ' }), entryOf({}), network)).rejects.toThrow('The theme file is empty');
  });

  it.each(['..', '.', '.hidden', ''])('refuses the theme id %j', async (id) => {
    await expect(fetchThemePackage(serve({}), { ...entryOf({}), id }, network)).rejects.toThrow('Invalid theme id');
    const fs = memoryFs({ '/themes/keep/theme.css': 'x' });
    const { deps: d } = deps(fs);
    await expect(installThemePackage(d, { ...entryOf({}), id }, { files: { 'theme.css': 'a' }, manifest: {} })).rejects.toThrow('Invalid theme id');
    expect([...fs.files.keys()]).toEqual(['/themes/keep/theme.css']);
  });

  it('installs into the folder, records it, and finds an update', async () => {
    const fs = memoryFs({ '/themes/.keep': '' });
    const { deps: d, map } = deps(fs);
    const pkg = await fetchThemePackage(serve({ 't/ink/v1/theme.css': 'body{}' }), entryOf({ version: '1.0.0' }), network);
    expect(await installThemePackage(d, entryOf({ version: '1.0.0' }), pkg)).toEqual({ id: 'theme:ink', updated: false });
    const installed = map.get(THEME_INSTALLED_KEY) as Record<string, { version: string }>;
    expect(installed['theme:ink']!.version).toBe('1.0.0');
    const themes = await d.reload();
    const official = parseRegistryIndex({ themes: [{ repo: 't/ink', id: 'ink', version: '1.2.0' }] }, 'o', { official: true });
    const community = parseRegistryIndex({ themes: [{ repo: 'x/ink', id: 'ink', version: '2.0.0' }] }, 'c');
    expect(findThemeUpdates(installed as never, themes, [official, community]).map((u) => [u.id, u.latest])).toEqual([['theme:ink', '1.2.0']]);
  });

  it('a failed update writes the previous files back byte for byte', async () => {
    const old = { '/themes/ink/theme.css': 'old{}', '/themes/ink/manifest.json': '{"id":"ink","version":"1.0.0"}', '/themes/ink/extra.css': 'e' };
    const fs = memoryFs(old);
    const { deps: d, map } = deps(fs, true);
    await expect(installThemePackage(d, entryOf({}), { files: { 'theme.css': 'new{}' }, manifest: {} })).rejects.toThrow('The theme could not be read after writing');
    expect(Object.fromEntries(fs.files)).toEqual(old);
    expect(map.get(themeBackupKey('theme:ink'))).toMatchObject({ files: { 'theme.css': 'old{}', 'extra.css': 'e' } });
    expect(map.get(THEME_INSTALLED_KEY)).toBeUndefined();
  });

  it('without a folder keeps the theme in storage, and puts the old one back when reading fails', async () => {
    const map = new Map<string, unknown>([['themes', [{ id: 'custom-mine', name: 'Mine', css: 'a{}' }]]]);
    const kv = { get: async (k: string) => map.get(k), set: async (k: string, v: unknown) => void map.set(k, v), delete: async (k: string) => void map.delete(k) };
    let readable = true;
    const d = { kv, now: () => 5, reload: async () => (readable ? readImportedThemes(map.get('themes')) : []) };
    const files = { 't/ink/v1/theme.css': 'body{color:blue}', 't/ink/v1/theme-dark.css': 'body{color:white}', 't/ink/v1/manifest.json': '{"name":"Ink","modes":["dark","light"]}' };
    const pkg = await fetchThemePackage(serve(files), entryOf({ version: '1.0.0' }), network);
    expect(await installThemeToStorage(d, entryOf({ version: '1.0.0' }), pkg)).toEqual({ id: 'theme:ink', updated: false });
    const stored = readImportedThemes(map.get('themes'));
    expect(stored.map((t) => t.id)).toEqual(['custom-mine', 'theme:ink']);
    expect(stored[1]).toMatchObject({ name: 'Ink', modes: ['dark', 'light'] });
    expect(stored[1]!.darkCss).toContain('white');
    expect((map.get(THEME_INSTALLED_KEY) as Record<string, unknown>)['theme:ink']).toMatchObject({ version: '1.0.0', installedAt: 5 });
    const before = JSON.stringify(map.get('themes'));
    readable = false;
    const next = await fetchThemePackage(serve({ 't/ink/v1/theme.css': 'body{color:red}' }), entryOf({ version: '1.1.0' }), network);
    await expect(installThemeToStorage(d, entryOf({ version: '1.1.0' }), next)).rejects.toThrow('The theme could not be read after writing');
    expect(JSON.stringify(map.get('themes'))).toBe(before);
    expect(map.get(themeBackupKey('theme:ink'))).toMatchObject({ theme: { id: 'theme:ink' } });
    expect((map.get(THEME_INSTALLED_KEY) as Record<string, { version: string }>)['theme:ink']!.version).toBe('1.0.0');
  });

  it('previews with the downloaded picture, else a miniature per mode', () => {
    expect([undefined, ['dark'], ['light', 'dark']].map((modes) => miniaturePalettes('ink', modes).length)).toEqual([1, 1, 2]);
    expect(miniaturePalettes('ink', ['dark'])[0]!.background).toMatch(/14%\)$/);
    const box = themePreview(document, { id: 'ink', modes: ['light', 'dark'] }, ['https://a/p.png']);
    expect(box.querySelectorAll('.theme-miniature')).toHaveLength(2);
    box.querySelector('img')!.dispatchEvent(new Event('load'));
    expect(box.querySelector('.theme-miniatures')).toBeNull();
  });
});

describe('theme market dialog', () => {
  it('shows release notes in the list view only, and switches between list and cards', async () => {
    const index = parseRegistryIndex({ themes: [
      { repo: 't/ink', id: 'ink', name: 'Ink', version: '1.1.0', changelog: 'Darker code blocks', description: 'Inky', stars: 3 },
      { repo: 't/sky', id: 'sky', name: 'Sky', version: '2.0.0', stars: 1 },
    ] }, 'o', { official: true });
    const dialog = new ThemeMarketDialog({
      document, codeHost: 'https://code/', toast: () => {},
      loadIndexes: async () => ({ indexes: [index], offline: false }), installedIds: async () => new Set(), updates: async () => [],
      install: async () => ({ updated: false }),
    });
    await dialog.check(false);
    const notes = () => [...dialog.body.querySelectorAll('.theme-market-card')].map((c) => c.querySelector('.plugin-changelog-text')?.textContent ?? null);
    const toggle = () => dialog.body.querySelector<HTMLButtonElement>('.plugin-market-view')!;
    expect([dialog.viewMode(), toggle().textContent, notes()]).toEqual(['cards', 'List view', [null, null]]);
    toggle().click();
    expect([dialog.viewMode(), toggle().textContent, notes()]).toEqual(['list', 'Card view', ['Darker code blocks', null]]);
    expect(dialog.body.querySelector('.plugin-market-list')!.classList.contains('plugin-market-cards')).toBe(false);
    toggle().click();
    expect([dialog.viewMode(), notes()]).toEqual(['cards', [null, null]]);
  });
});
