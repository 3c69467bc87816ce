import { describe, expect, it, vi } from 'vitest';
import type { InstalledPluginRecord } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import { testHosts } from './hosts';
import { IndexLoader } from './index-loader';
import { MarketDialog } from './market-dialog';
import { PluginMarket } from './market-state';
import { buildPluginEntries } from './plugin-entries';
import { installFromLocalFolder, storageTreeFs } from './plugin-folder-actions';
import { repoImageAddresses, pluginIcon } from './plugin-icon';
import { settingsLayout } from './plugin-settings';
import { PluginsPage, type PluginsPageHost } from './plugins-page';
import { DownloadSources, type FetchLike } from './sources';
import { MarketStats } from './stats';

const O = 'http://127.0.0.1:9';

const record = (id: string, version: string, extra: Partial<InstalledPluginRecord> = {}): InstalledPluginRecord => ({
  id, manifest: { id, name: id.toUpperCase(), version, category: 'data' }, mainJs: 'x', styles: '', enabled: true, installedAt: 0, source: { kind: 'copy' }, ...extra,
});

/** Packages served under `raw/<owner>/<repo>/<tag>/`; a manager over an in-memory list. */
function world(records: InstalledPluginRecord[], files: Record<string, string>, index: unknown) {
  const fetch: FetchLike = async (url) => {
    const path = url.startsWith(`${O}/raw/`) ? url.slice(`${O}/raw/`.length) : null;
    return path !== null && files[path] !== undefined ? new Response(files[path]) : new Response('', { status: 404 });
  };
  const sources = new DownloadSources({ fetch, hosts: testHosts(O), storage: null, log: { warn: () => {} } });
  const loader = new IndexLoader({ sources, kv: { get: async () => undefined, set: async () => {}, delete: async () => {} }, readBundled: async () => index });
  const list = [...records];
  const manager = {
    list: async () => list,
    isLoaded: (id: string) => list.some((r) => r.id === id && r.enabled),
    update: async (id: string, pkg: { manifest: InstalledPluginRecord['manifest'] }) => {
      const at = list.findIndex((r) => r.id === id);
      list[at] = { ...list[at]!, manifest: pkg.manifest };
      return list[at];
    },
    install: async (pkg: { manifest: InstalledPluginRecord['manifest'] }) => (list.push(record(pkg.manifest.id, pkg.manifest.version)), list.at(-1)),
    disableAll: async () => list.filter((r) => r.enabled).map((r) => ((r.enabled = false), r.id)),
    setEnabled: async () => {},
    uninstall: async () => {},
  } as unknown as PluginManager;
  const stats = new MarketStats({ fetch: async () => new Response('', { status: 503 }), origin: O, storage: null });
  const market = new PluginMarket({
    manager: () => manager, sources, loader, stats, network: () => ({ mode: 'official', customMirror: '' }),
    confirmPermissions: async () => true, confirmTools: async () => true,
  });
  return { market, manager, list };
}

function pageHost(market: PluginMarket, manager: PluginManager, prefs = { plugins: true, pluginViewMode: 'list' }, consent = false) {
  const toasts: string[] = [];
  const host: PluginsPageHost = {
    document, market, manager: () => manager, prefs, savePrefs: () => {},
    toast: (m) => void toasts.push(m), confirm: async () => true, consent: async () => consent, openMarket: () => {}, openReadme: () => {},
  };
  return { host, toasts };
}

const index = (plugins: unknown[]) => ({ name: 'Official', plugins });
const manifestOf = (id: string, version: string) => JSON.stringify({ id, name: id, version, sdk: 1 });

describe('Plugins page', () => {
  it('with community plugins off shows the off card, no community chips, and no check', async () => {
    const { market, manager } = world([record('a', '1.0.0')], {}, index([]));
    const prefs = { plugins: false, pluginViewMode: 'list' };
    const page = new PluginsPage(pageHost(market, manager, prefs).host);
    document.body.append(page.root);
    await page.countInstalled();
    await page.refresh();
    expect(page.root.querySelector('.plugins-off-card')?.textContent).toContain('1 community plugin is installed');
    expect(page.root.querySelectorAll('.plugins-chip')).toHaveLength(0);
    expect(page.root.querySelector<HTMLButtonElement>('.plugins-check')!.disabled).toBe(true);
    // Declining the consent dialog keeps everything off.
    (page.root.querySelector('.plugins-turn-on') as HTMLButtonElement).click();
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs.plugins).toBe(false);
    page.root.remove();
  });

  it('offers no update for a plugin from a linked folder', async () => {
    const linked = record('b', '1.0.0', { source: { kind: 'disk', dirId: 'd', subdir: 'b' } });
    const { market, manager } = world([record('a', '1.0.0'), linked], {}, index([
      { repo: 'o/a', id: 'a', version: '2.0.0' }, { repo: 'o/b', id: 'b', version: '2.0.0' },
    ]));
    const page = new PluginsPage(pageHost(market, manager).host);
    await market.ensureIndexes();
    await market.recomputeCandidates();
    await page.refresh();
    const badges = [...page.root.querySelectorAll('.plugin-row')].map((row) => [(row as HTMLElement).dataset.id, row.querySelector('.plugin-update-badge') !== null]);
    expect(badges).toEqual([['a', true], ['b', false]]);
    expect(page.root.querySelector('.plugins-chip')?.textContent).toBe('Data & tasks');
    expect([...page.root.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['All (2)', 'Enabled (2)', 'Disabled (0)', 'Updates (1)']);
  });

  it('updates all in turn, reporting positions and the failures', async () => {
    const files = {
      'o/b/v2/manifest.json': manifestOf('b', '2.0.0'), 'o/b/v2/main.js': 'x',
      'o/c/v2/manifest.json': manifestOf('c', '2.0.0'), 'o/c/v2/main.js': 'x',
    };
    const { market, list } = world([record('a', '1.0.0'), record('b', '1.0.0'), record('c', '1.0.0')], files,
      index(['a', 'b', 'c'].map((id) => ({ repo: `o/${id}`, id, version: '2.0.0', tag: 'v2' }))));
    await market.ensureIndexes();
    await market.recomputeCandidates();
    const statuses: string[] = [];
    market.onChange(() => {
      if (statuses.at(-1) !== market.status) statuses.push(market.status);
    });
    await market.updateAll();
    expect(statuses.filter((s) => s.startsWith('Updating'))).toEqual(['Updating 1/3: A', 'Updating 2/3: B', 'Updating 3/3: C']);
    expect(market.status).toBe('1 update(s) failed: A');
    expect(list.map((r) => r.manifest.version)).toEqual(['1.0.0', '2.0.0', '2.0.0']);
    expect(market.candidates.map((c) => c.installed.id)).toEqual(['a']);
  });

  it('disables all community plugins from the actions menu and says how many', async () => {
    const { market, manager, list } = world([record('a', '1.0.0'), record('b', '1.0.0')], {}, index([]));
    const { host, toasts } = pageHost(market, manager);
    const page = new PluginsPage(host);
    await page.refresh();
    const item = [...page.root.querySelectorAll<HTMLButtonElement>('.plugins-more-item')].find((b) => b.textContent === 'Disable all community plugins')!;
    item.click();
    await new Promise((r) => setTimeout(r, 0));
    expect(list.map((r) => r.enabled)).toEqual([false, false]);
    expect(toasts).toEqual(['Disabled: 2 plugins']);
    await page.disableAll();
    expect(toasts.at(-1)).toBe('No plugins are enabled');
  });

  it('reports a missing release as not yet published', async () => {
    const { market } = world([record('a', '1.0.0')], {}, index([{ repo: 'o/a', id: 'a', version: '2.0.0', tag: 'v2' }]));
    await market.ensureIndexes();
    await market.recomputeCandidates();
    expect(await market.updateOne('a')).toEqual({ error: 'Update failed: files for v2.0.0 were not found (the publisher may not have released it yet)' });
  });
});

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('plugin settings, commands, grants and folders', () => {
  /** Plugins "wide" (7 declared fields), "short" (6) and "none"; a command for "short". */
  async function detailWorld(extra: Partial<PluginsPageHost> = {}) {
    const { market, manager, list } = world([record('wide', '1.0.0'), record('short', '1.0.0'), record('none', '1.0.0')], {}, index([]));
    const fields = (n: number) => Array.from({ length: n }, (_, i) => ({ key: `f${i}` }));
    const into: string[] = [];
    const ran: string[] = [];
    const { host, toasts } = pageHost(market, manager);
    Object.assign(host, {
      settings: () => ({ schema: (id: string) => (id === 'wide' ? fields(7) : id === 'short' ? fields(6) : undefined), into: async (id: string) => void into.push(id) }),
      commands: () => [{ id: 'short:go', name: 'SHORT: Go now', hotkey: 'Mod-Alt-g' }, { id: 'shorter:x', name: 'X' }],
      runCommand: (id: string) => void ran.push(id),
      ...extra,
    });
    const page = new PluginsPage(host);
    await page.refresh();
    const row = (id: string) => page.root.querySelector<HTMLElement>(`.plugin-row[data-id=${id}]`)!;
    return { page, row, into, ran, toasts, list };
  }

  it('opens seven declared fields on the detail page and six below the row', async () => {
    expect([settingsLayout('x', false, 7), settingsLayout('x', false, 6), settingsLayout('velk.folder-browser', true, 0), settingsLayout('velk.outline', true, 0)])
      .toEqual(['page', 'inline', 'inline', 'page']);
    const { page, row, into } = await detailWorld();
    expect(row('none').querySelector('.plugin-settings')).toBeNull();
    row('short').querySelector<HTMLButtonElement>('.plugin-settings')!.click();
    await tick();
    expect(page.detailId).toBeNull();
    expect(page.root.querySelector('.plugin-inline-settings')?.getAttribute('data-id')).toBe('short');
    row('wide').querySelector<HTMLButtonElement>('.plugin-settings')!.click();
    await tick();
    expect(page.detailId).toBe('wide');
    expect((page.root.querySelector('.plugins-list') as HTMLElement).hidden).toBe(true);
    expect(into).toEqual(['short', 'wide']);
    page.root.querySelector<HTMLButtonElement>('.plugin-detail-back-button')!.click();
    expect(page.detailId).toBeNull();
    expect(page.root.querySelector('.plugin-detail')).toBeNull();
  });

  it('lists only the plugin\'s own commands, without the name prefix, and runs them', async () => {
    const { page, row, ran } = await detailWorld();
    expect(row('short').querySelector('.plugin-commands')).toBeNull(); // no menu host: no button
    row('short').click();
    await tick();
    const commands = [...page.root.querySelectorAll<HTMLButtonElement>('.plugin-detail-commands .plugin-command')];
    expect(page.root.querySelector('.plugin-detail-commands h4')?.textContent).toBe('Commands (1)');
    expect(commands.map((b) => [b.title, b.firstChild?.textContent])).toEqual([['short:go', 'Go now']]);
    commands[0]!.click();
    expect(ran).toEqual(['short:go']);
    // A card with neither settings nor commands opens nothing.
    page.closeDetail();
    row('none').click();
    await tick();
    expect(page.detailId).toBeNull();
  });

  it('shows settings bodies by state: disabled, failing form, dialog only', async () => {
    const { page, row, list, toasts } = await detailWorld({
      settings: () => ({ schema: () => [{ key: 'a' }], into: async () => { throw new Error('form broke'); } }),
    });
    list.find((r) => r.id === 'none')!.enabled = false;
    await page.refresh();
    row('none').querySelector<HTMLButtonElement>('.plugin-settings')!.click();
    expect(page.root.querySelector('.plugin-inline-settings')?.textContent).toBe('Plugin is disabled — enable it to configure.');
    row('short').querySelector<HTMLButtonElement>('.plugin-settings')!.click();
    await tick();
    expect(page.root.querySelector('.plugin-inline-settings')?.textContent).toBe('Could not load settings.');
    expect(toasts).toEqual(['form broke']);
    const opened: string[] = [];
    const second = await detailWorld({ settings: () => ({ schema: () => [{ key: 'a' }], open: (id: string) => void opened.push(id) }) });
    second.row('short').querySelector<HTMLButtonElement>('.plugin-settings')!.click();
    const inline = second.page.root.querySelector('.plugin-inline-settings')!;
    expect(inline.textContent).toContain('These settings open in a dialog.');
    inline.querySelector<HTMLButtonElement>('.plugin-settings-open')!.click();
    expect(opened).toEqual(['short']);
  });

  it('revokes one network grant at a time and the external tools', async () => {
    const granted: Record<string, string[]> = { short: ['api.example.com', '*.cdn.example.com'] };
    const revoked: string[] = [];
    const { page, row, toasts } = await detailWorld({
      desktop: true,
      grants: () => ({
        networkList: (id: string) => granted[id] ?? [],
        networkSet: (id: string, patterns: string[]) => void (granted[id] = patterns),
        revokeTools: async (id: string) => void revoked.push(id),
      }),
    });
    const list = await page.buildEntries();
    list.find((e) => e.id === 'short')!.tools = ['pandoc'];
    (page as unknown as { entries: typeof list }).entries = list;
    row('short').click();
    await tick();
    const patterns = () => [...page.root.querySelectorAll('.plugin-grant code')].map((c) => c.textContent);
    expect(patterns()).toEqual(['api.example.com', '*.cdn.example.com']);
    page.root.querySelector<HTMLButtonElement>('.plugin-grant-revoke')!.click();
    await tick();
    expect(granted.short).toEqual(['*.cdn.example.com']);
    expect(patterns()).toEqual(['*.cdn.example.com']);
    page.root.querySelector<HTMLButtonElement>('.plugin-grant-revoke')!.click();
    await tick();
    expect(page.root.querySelector('.plugin-detail-network')).toBeNull();
    expect(page.root.querySelector('.plugin-tools')?.textContent).toContain('External tools: pandoc');
    page.root.querySelector<HTMLButtonElement>('.plugin-tools-revoke')!.click();
    await tick();
    expect(revoked).toEqual(['short']);
    expect(toasts).toEqual(['External tool access revoked']);
  });

  it('installs every plugin folder found and stays silent when the dialog is cancelled', async () => {
    const toasts: string[] = [];
    const answers: (string | null)[] = ['/picked', null];
    const installed: string[] = [];
    const { page } = await detailWorld({
      toast: (m) => void toasts.push(m),
      folders: { desktop: true, prefs: { pluginFolder: '' }, pickFolder: async () => answers.shift() ?? null },
      manager: () => ({
        list: async () => [], isLoaded: () => false,
        installFromDesktopFolder: async (path: string) => (installed.push(path), { installed: ['p1', 'p2'] }),
        deps: { folder: { path: async () => '/data/plugins', invalidate: () => {} } },
      }) as unknown as PluginManager,
    });
    const item = (label: string) => [...page.root.querySelectorAll<HTMLButtonElement>('.plugins-more-item')].find((b) => b.textContent === label);
    expect(item('Use the default plugin folder')).toBeUndefined();
    item('Install from a local folder…')!.click();
    await new Promise((r) => setTimeout(r, 10));
    expect(installed).toEqual(['/picked']);
    expect(toasts).toEqual(['Installed: p1, p2']);
    item('Install from a local folder…')!.click();
    await new Promise((r) => setTimeout(r, 10));
    expect(toasts).toHaveLength(1);
  });
});

describe('installing from a folder on Android', () => {
  it('reads the picked storage tree, and says when the shell has no storage bridge', async () => {
    const toasts: string[] = [];
    const trees: [string, string][] = [];
    const manager = () => ({
      installFromFolderTree: async (fs: { list(p: string): Promise<unknown> }, path: string) => {
        trees.push([JSON.stringify(await fs.list(path)), path]);
        return { installed: ['tree.a', 'tree.b'] };
      },
    }) as never;
    const base = { manager, desktop: false, android: true, prefs: { pluginFolder: '' }, savePrefs: () => {}, toast: (m: string) => void toasts.push(m) };
    const bridge = { list: () => JSON.stringify([{ name: 'a', is_dir: true }]), readText: () => null };
    expect(await installFromLocalFolder({
      ...base, storageTree: { pick: async () => ({ uri: 'content://t', name: 'T' }), fs: (uri) => storageTreeFs(bridge, uri) },
    })).toEqual(['tree.a', 'tree.b']);
    expect(trees).toEqual([['[{"name":"a","isDir":true}]', '']]);
    expect(await installFromLocalFolder(base)).toBeNull();
    expect(toasts).toEqual(['Installed: tree.a, tree.b', 'This system cannot pick folders.']);
  });
});

describe('plugin entries', () => {
  it('takes the texts of a plugin-folder record from the folder manifest when its own lack them', async () => {
    const inFolder = record('f', '1.0.0', { source: { kind: 'appfolder', dir: '/p/f/' } });
    const complete = record('g', '1.0.0', { source: { kind: 'appfolder', dir: '/p/g' } });
    complete.manifest = { ...complete.manifest, repo: 'o/g', nameI18n: { en: 'Gee' }, descriptionI18n: { en: 'own' } };
    const read: string[] = [];
    const entries = await buildPluginEntries([inFolder, complete, record('c', '1.0.0')], {
      manager: { isLoaded: () => true }, market: { entries: () => [], candidateFor: () => undefined }, language: 'en',
      commands: () => [], settings: null, autoDisabled: async (id) => id === 'c',
      readFolderManifest: async (path) => (read.push(path), { name: 'Folder name', description: 'from folder', repo: 'o/f', author: 'Ann' }),
    });
    expect(read).toEqual(['/p/f/manifest.json']);
    expect(entries.map((e) => [e.id, e.name, e.description, e.repo, e.author, e.autoDisabled])).toEqual([
      ['c', 'C', '', undefined, '', true],
      ['f', 'Folder name', 'from folder', 'o/f', 'Ann', false],
      ['g', 'Gee', 'own', 'o/g', '', false],
    ]);
  });
});

describe('plugin icons', () => {
  const sources = new DownloadSources({ fetch: async () => new Response(''), hosts: testHosts(O), storage: null });
  const official = { mode: 'official' as const, customMirror: '' };
  it.each([
    ['', 'o/r', []],
    [' https://img.example/i.png ', 'o/r', ['https://img.example/i.png']],
    ['DATA:image/png;base64,AA', undefined, ['DATA:image/png;base64,AA']],
    ['http://img.example/i.png', 'o/r', []],
    ['javascript:alert(1)', 'o/r', []],
    ['/etc/icon.png', 'o/r', []],
    ['assets/../../x.png', 'o/r', []],
    ['assets\\icon.png', undefined, []],
    ['assets\\icon.png', 'o/r', [`${O}/raw/o/r/v1/assets/icon.png`]],
  ])('%j in %s', (icon, repo, expected) => {
    expect(repoImageAddresses(icon, repo, 'v1', sources, official)).toEqual(expected);
  });

  it('tries the next address after an error and shows the initial until one loads', () => {
    const viewed: string[] = [];
    const box = pluginIcon(document, 'zeta', ['https://a/1.png', 'https://b/2.png'], (src) => void viewed.push(src));
    const img = box.querySelector('img')!;
    expect([box.textContent, img.hidden, img.getAttribute('src')]).toEqual(['Z', true, 'https://a/1.png']);
    img.dispatchEvent(new Event('error'));
    expect(img.getAttribute('src')).toBe('https://b/2.png');
    img.dispatchEvent(new Event('load'));
    expect([box.textContent, img.hidden]).toEqual(['', false]);
    img.click();
    expect(viewed).toEqual(['https://b/2.png']);
    expect(pluginIcon(document, '', []).textContent).toBe('?');
  });
});

describe('market dialog', () => {
  it('filters by install state and category, and installs with the entry id', async () => {
    const { market, list } = world([record('a', '1.0.0')], { 'o/n/HEAD/manifest.json': manifestOf('n', '1.0.0'), 'o/n/HEAD/main.js': 'x' },
      index([{ repo: 'o/a', id: 'a', version: '1.0.0', category: 'data' }, { repo: 'o/n', id: 'n', name: 'New', description: 'a calendar' }, { repo: 'o/i', id: 'image-host' }]));
    await market.ensureIndexes();
    const toasts: string[] = [];
    const dialog = new MarketDialog({
      document, market, codeHost: 'https://code/', toast: (m) => void toasts.push(m), downloadFailed: (m) => void toasts.push(`download: ${m}`),
      fetchReadme: async () => ({ ok: false, url: '', error: 'none' }),
    });
    await dialog.redraw();
    const ids = () => [...dialog.body.querySelectorAll<HTMLElement>('.plugin-market-card')].map((c) => c.dataset.id);
    expect(ids().sort()).toEqual(['a', 'n']);
    const select = dialog.body.querySelector<HTMLSelectElement>('.plugin-market-status-filter')!;
    select.value = 'installed';
    select.dispatchEvent(new Event('change'));
    expect(ids()).toEqual(['a']);
    select.value = 'not-installed';
    select.dispatchEvent(new Event('change'));
    (dialog.body.querySelector('.plugin-market-card[data-id=n] .plugin-market-install') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(toasts).toEqual(['Installed: New']));
    expect(list.map((r) => r.id)).toEqual(['a', 'n']);
    expect(dialog.body.querySelector('.plugin-market-empty')?.textContent).toBe('All plugins are installed.');
  });
});

describe('built-in plugin rows', () => {
  const manifest = (id: string, name: string, category: string) => ({ id, name, version: '1.0.0', category, permissions: ['workspace'] });
  /** The eight built-in plugins; fold comes from a plugin-folder override. */
  function builtinHost(states: Record<string, boolean>) {
    const manifests = [
      manifest('graph', 'Local graph', 'visualization'), manifest('velk.outline', 'Floating outline', 'navigation'),
      manifest('velk.editing-toolbar', 'Editing toolbar', 'editing'), manifest('velk.slash-commands', 'Slash commands', 'editing'),
      manifest('velk.folder-browser', 'Folder browsing', 'files'), manifest('velk.fold', 'Section fold', 'editing'),
      manifest('calendar', 'Calendar', 'navigation'), manifest('image-host', 'Image host', 'files'),
    ];
    const calls: [string, boolean][] = [];
    return {
      calls,
      host: {
        list: () => manifests.map((m) => ({ manifest: m, enabled: states[m.id] === true, source: 'builtin' })),
        isEnabled: (id: string) => states[id] === true,
        setEnabled: (id: string, on: boolean) => void (calls.push([id, on]), (states[id] = on)),
        sourceOf: (id: string) => (id === 'velk.fold' ? { source: 'folder', dir: '/p/fold' } : { source: 'builtin' }),
      },
    };
  }

  async function builtinWorld(extra: Partial<PluginsPageHost> = {}, states: Record<string, boolean> = { 'velk.outline': true, 'velk.editing-toolbar': true, 'velk.folder-browser': true, 'velk.fold': true, graph: false }) {
    const { market, manager } = world([record('zeta', '1.0.0')], {}, index([]));
    const fake = builtinHost(states);
    const { host, toasts } = pageHost(market, manager);
    const own = (id: string) => () => Object.assign(document.createElement('div'), { className: `own-${id}` });
    Object.assign(host, {
      builtinHost: () => fake.host,
      ownSettings: Object.fromEntries(['velk.editing-toolbar', 'velk.slash-commands', 'velk.outline', 'velk.folder-browser'].map((id) => [id, own(id)])),
      ...extra,
    });
    const page = new PluginsPage(host);
    await page.refresh();
    const ids = (group: string) => [...page.root.querySelectorAll<HTMLElement>(`.plugins-${group} .plugin-row`)].map((r) => r.dataset.id);
    const row = (id: string) => page.root.querySelector<HTMLElement>(`.plugin-row[data-id="${id}"]`)!;
    return { page, ids, row, toasts, calls: fake.calls, manager };
  }

  const BUILTIN_ORDER = ['velk.editing-toolbar', 'velk.outline', 'velk.folder-browser', 'graph', 'velk.fold', 'velk.slash-commands'];

  it('lists the built-in group first, by name, without calendar and image host', async () => {
    const { page, ids } = await builtinWorld();
    expect(ids('builtin')).toEqual(BUILTIN_ORDER);
    expect(ids('community')).toEqual(['zeta']);
    const groups = [...page.root.querySelectorAll('.plugins-group')].map((g) => [g.querySelector('h3')?.textContent, g.querySelector('.plugins-count')?.textContent]);
    expect(groups).toEqual([['Built-in plugins', '6'], ['Community plugins', '1']]);
    // The counts of the status filter include the built-in rows.
    expect([...page.root.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['All (7)', 'Enabled (5)', 'Disabled (2)', 'Updates (0)']);
    expect(page.root.querySelector('.plugin-row[data-id="graph"] .plugin-uninstall')).toBeNull();
    expect(page.root.querySelector('.plugin-row[data-id="zeta"] .plugin-uninstall')).not.toBeNull();
  });

  it.each([
    ['source Built-in', { source: 'builtin' }, BUILTIN_ORDER, null, false],
    ['source Community', { source: 'community' }, null, null, true],
    ['a search matching one', { search: 'GRAPH' }, ['graph'], null, true],
    ['a search matching none', { search: 'nothing' }, [], 'No built-in plugins match.', true],
    ['Disabled', { status: 'disabled' }, ['graph', 'velk.slash-commands'], null, true],
    ['category chip Editing', { chip: 'editing' }, ['velk.editing-toolbar', 'velk.fold', 'velk.slash-commands'], null, true],
  ] as const)('filters by %s', async (_name, filter, builtin, empty, community) => {
    const { page, ids } = await builtinWorld();
    const f = filter as { source?: string; search?: string; status?: string; chip?: string };
    if (f.source) page.root.querySelector<HTMLButtonElement>(`.plugins-source [data-value=${f.source}]`)!.click();
    if (f.search) {
      const input = page.root.querySelector<HTMLInputElement>('.plugins-search')!;
      input.value = f.search;
      input.dispatchEvent(new Event('input'));
    }
    if (f.status) {
      const select = page.root.querySelector<HTMLSelectElement>('.plugins-status-filter')!;
      select.value = f.status;
      select.dispatchEvent(new Event('change'));
    }
    if (f.chip) page.root.querySelector<HTMLButtonElement>(`.plugins-chip[data-category=${f.chip}]`)!.click();
    expect(page.root.querySelector('.plugins-builtin') ? ids('builtin') : null).toEqual(builtin);
    expect(page.root.querySelector('.plugins-builtin .plugins-empty')?.textContent ?? null).toBe(empty);
    expect(page.root.querySelector('.plugins-community') !== null).toBe(community);
  });

  it('reads "none available" without a built-in host, and keeps built-in chips while community plugins are off', async () => {
    const none = await builtinWorld({ builtinHost: () => null });
    expect(none.page.root.querySelector('.plugins-builtin .plugins-empty')?.textContent).toBe('No built-in plugins are available.');
    const off = await builtinWorld({ prefs: { plugins: false, pluginViewMode: 'list' } });
    expect(off.ids('builtin')).toHaveLength(6);
    expect([...off.page.root.querySelectorAll<HTMLElement>('.plugins-chip')].map((c) => c.dataset.category)).toEqual(['editing', 'navigation', 'files', 'visualization']);
    expect(off.page.root.querySelector('.plugins-off-card')).not.toBeNull();
  });

  it('switches a built-in plugin through its host, not the plugin manager', async () => {
    const { row, calls, manager } = await builtinWorld();
    const setEnabled = vi.spyOn(manager, 'setEnabled');
    const toggle = row('graph').querySelector<HTMLInputElement>('.plugin-switch')!;
    expect(toggle.title).toBe('Disabled; click to enable');
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await tick();
    expect(calls).toEqual([['graph', true]]);
    expect(setEnabled).not.toHaveBeenCalled();
    expect(row('graph').querySelector<HTMLInputElement>('.plugin-switch')!.checked).toBe(true);
  });

  it.each([
    // id, declared fields, gear shown, opens on the detail page, body
    ['velk.editing-toolbar', 0, true, true, '.own-velk.editing-toolbar'],
    ['velk.slash-commands', 0, true, true, 'Plugin is disabled — enable it to configure.'],
    ['velk.outline', 0, true, true, '.own-velk.outline'],
    ['velk.folder-browser', 0, true, false, '.own-velk.folder-browser'],
    ['velk.fold', 0, true, false, 'This plugin has no settings.'],
    ['graph', 0, false, false, null],
    ['graph', 7, true, true, 'Plugin is disabled — enable it to configure.'],
  ] as const)('settings of %s with %i declared fields', async (id, fields, gear, onPage, body) => {
    const { page, row } = await builtinWorld({
      settings: () => ({ schema: (pluginId: string) => (pluginId === id ? Array.from({ length: fields }, (_, i) => ({ key: `f${i}` })) : undefined) }),
    });
    const button = row(id).querySelector<HTMLButtonElement>('.plugin-settings');
    expect(button !== null).toBe(gear);
    if (!button) return;
    button.click();
    await tick();
    expect(page.detailId).toBe(onPage ? id : null);
    const settings = page.root.querySelector<HTMLElement>(onPage ? '.plugin-detail .plugin-settings-body' : '.plugin-inline-settings')!;
    if (body!.startsWith('.')) expect(settings.querySelector(`[class="${body!.slice(1)}"]`)).not.toBeNull();
    else expect(settings.textContent).toBe(body);
  });

  it('shows the guide button of a built-in plugin that has one and opens it', async () => {
    const opened: string[] = [];
    const { page, row } = await builtinWorld({
      guidePath: (id) => (id === 'graph' ? '指南/图谱.md' : null),
      openGuide: (path) => void opened.push(path),
    });
    row('graph').click(); // no settings and no commands: the guide alone opens the detail page
    await tick();
    expect(page.detailId).toBe('graph');
    expect(page.root.querySelector('.plugin-detail .plugin-uninstall')).toBeNull();
    page.root.querySelector<HTMLButtonElement>('.plugin-guide')!.click();
    expect(opened).toEqual(['指南/图谱.md']);
    page.closeDetail();
    row('velk.outline').click();
    await tick();
    expect(page.root.querySelector('.plugin-guide')).toBeNull();
  });

  it('says when a community plugin\'s status item is hidden', async () => {
    const { row } = await builtinWorld({ statusItemHidden: (id) => id === 'zeta' });
    const line = row('zeta').querySelector<HTMLElement>('.plugin-status-hidden')!;
    // after the community plugin's "Requires" line, which says what its permissions mean
    expect(line.textContent).toBe(' · Status item hidden (enable via status-bar right-click)');
    expect(row('zeta').querySelector('.plugin-meta')!.textContent).toMatch(/^.*Requires: .* \(what the plugin interface offers it; a community plugin's code runs with Velk's own rights\)/);
    expect(line.title).toBe('Right-click the status bar → Plugin status items');
    expect(row('graph').querySelector('.plugin-status-hidden')).toBeNull();
    const failing = await builtinWorld({ statusItemHidden: () => { throw new Error('no list'); } });
    expect(failing.row('zeta').querySelector('.plugin-status-hidden')).toBeNull();
  });
});
