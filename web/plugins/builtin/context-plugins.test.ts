// The graph, the calendar and the folder browser started on the real plugin context factory over
// a small host: what they register, what the context hands the host, and that stopping them
// takes everything away again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TreeNode, Workspace } from '../../workspace/types';
import { createPluginContext } from '../sdk/context';
import type { SdkHost, SdkManifest } from '../sdk/types';
import { PluginViewRegistry } from '../sdk/views';
import { provideBuiltinExtras } from './app-extras';
import { calendarPlugin } from './calendar/plugin';
import { folderBrowserGlue, folderBrowserPlugin } from './folder-cards/plugin';
import type { WorkerLike } from './graph/global-view';
import { graphPlugin } from './graph/plugin';

class MemoryStore {
  map = new Map<string, string>();
  getItem(k: string) { return this.map.get(k) ?? null; }
  setItem(k: string, v: string) { this.map.set(k, v); }
  removeItem(k: string) { this.map.delete(k); }
}

const file = (path: string): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', size: 20, mtime: 1 });

function workspace(): Workspace {
  const root: TreeNode = { name: '', path: '', kind: 'directory', children: [{ name: 'P', path: 'P', kind: 'directory', children: [file('P/a.md'), file('P/b.md')] }, file('top.md')] };
  return {
    id: 'w1', kind: 'folder', name: 'Notes',
    tree: async () => root,
    readText: async (p: string) => `# ${p}\n`,
    readAllTexts: async () => new Map(),
    writeText: async () => {},
    readBlob: async () => null,
    exists: async (p: string) => p === 'Journal/2026-02-03.md',
    stat: async () => ({ mtime: 1, size: 20 }),
  } as Workspace;
}

function fakeHost() {
  const commands = new Map<string, { id: string; name: string; hotkey?: unknown; run: () => unknown }>();
  const panels = new Map<string, { name: string; order?: number; defaultVisible?: boolean; defaultActive?: boolean; render(c: HTMLElement): void }>();
  const statusBar = document.createElement('div');
  const layer = document.createElement('div');
  document.body.append(statusBar, layer);
  const layout = vi.fn((_: { sidebar?: boolean; rightPanel?: boolean }) => restore);
  const restore = vi.fn();
  const daily = {
    open: vi.fn(async (_date?: unknown, _options?: { confirmCreate?: boolean }) => null),
    path: (date?: unknown) => {
      const d = date instanceof Date ? date : new Date();
      return `Journal/${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}.md`;
    },
    calendarOptions: () => ({ weekStart: 'monday', showWeekNumbers: false, showLunar: false }),
  };
  const views = new PluginViewRegistry({ document, layer: () => layer, session: null });
  const ws = workspace();
  const host: SdkHost = {
    language: () => 'en',
    kv: { get: async () => undefined, set: async () => {}, delete: async () => {}, keys: async () => [] },
    document,
    workspace: () => ws,
    onFilesChanged: () => () => {},
    meta: {
      headings: async () => [],
      outgoing: () => [],
      backlinks: () => [],
      graph: () => ({ nodes: [{ path: 'a.md', label: 'a' }, { path: 'b.md', label: 'b' }], edges: [{ from: 'a.md', to: 'b.md', count: 1 }] }),
      index: () => [],
      pages: () => [{ path: 'a.md' }, { path: 'b.md' }],
      tasks: () => [],
      onChange: () => () => {},
    },
    daily,
    ui: {
      addCommand: (record) => {
        commands.set(record.id, record);
        return () => commands.delete(record.id);
      },
      addPanel: (id, spec) => {
        panels.set(id, spec);
        return () => panels.delete(id);
      },
      openPanel: () => {},
      statusBar: () => statusBar,
      notice: () => {},
      setWorkspaceLayout: layout,
      openFile: vi.fn(async () => {}),
    },
    workspaces: { current: () => ({ id: 'w1', name: 'Notes', kind: 'folder' }), list: async () => [], switch: async () => {}, openFolder: async () => null, onChange: () => () => {} },
    views,
  };
  return { host, commands, panels, statusBar, layer, layout, restore, daily, views, ws };
}

const start = async (plugin: { manifest: { id: string; name: string; version: string; permissions: readonly string[] }; activate(ctx: never): unknown }, host: SdkHost) => {
  const manifest = { ...plugin.manifest, permissions: [...plugin.manifest.permissions] } as SdkManifest;
  const handle = createPluginContext(manifest, host);
  await plugin.activate(handle.context as never);
  return handle;
};

class IdleWorker implements WorkerLike {
  postMessage() {}
  addEventListener() {}
  terminate() {}
}

let takeBack: (() => void) | null = null;
afterEach(() => {
  takeBack?.();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('calendar on a plugin context', () => {
  it('shows its panel first and open, opens a day asking first, and goes away when stopped', async () => {
    vi.useFakeTimers({ now: new Date(2026, 1, 10, 12) });
    const fake = fakeHost();
    const handle = await start(calendarPlugin, fake.host);
    const panel = fake.panels.get('calendar:calendar')!;
    expect(panel).toMatchObject({ name: 'Calendar', order: 0, defaultVisible: true, defaultActive: true });
    const container = document.createElement('div');
    panel.render(container);
    expect(container.querySelector('.cal-title')?.textContent).toBe('February 2026');
    await vi.advanceTimersByTimeAsync(10);
    const third = [...container.querySelectorAll<HTMLElement>('.cal-day:not(.is-outside)')].find((d) => d.querySelector('.cal-num')?.textContent === '3')!;
    expect(third.classList.contains('has-note')).toBe(true);
    third.click();
    expect(fake.daily.open).toHaveBeenLastCalledWith(new Date(2026, 1, 3), { confirmCreate: true });
    fake.commands.get('calendar:open-today')!.run();
    expect(fake.daily.open.mock.calls.at(-1)![1]).toEqual({ confirmCreate: false });
    await handle.dispose();
    expect([...fake.panels.keys(), ...fake.commands.keys()]).toEqual([]);
  });
});

describe('calendar with the application\'s extras', () => {
  it('asks the application whether notes exist, and opens a review row as a daily note without asking', async () => {
    vi.useFakeTimers({ now: new Date(2026, 1, 10, 12) });
    const fake = fakeHost();
    const existsMany = vi.fn(async (paths: string[]) => paths.map((p) => p === 'Journal/2026-02-09.md'));
    takeBack = provideBuiltinExtras({ calendar: { existsMany } });
    await start(calendarPlugin, fake.host);
    const container = document.createElement('div');
    fake.panels.get('calendar:calendar')!.render(container);
    await vi.advanceTimersByTimeAsync(10);
    expect(existsMany).toHaveBeenCalledOnce();
    expect(container.querySelector('.cal-day.has-note .cal-num')?.textContent).toBe('9');
    const review = container.querySelector<HTMLElement>('.cal-review-row')!;
    expect(review.textContent).toBe('YesterdayJournal/2026-02-09.md');
    review.click();
    expect(fake.daily.open).toHaveBeenLastCalledWith(new Date(2026, 1, 9), { confirmCreate: false });
  });
});

describe('graph on a plugin context', () => {
  it('opens the global view with its key, hides the side parts and counts, and restores them on close', async () => {
    const fake = fakeHost();
    takeBack = provideBuiltinExtras({ graph: { createWorker: () => new IdleWorker(), storage: new MemoryStore() } });
    const handle = await start(graphPlugin, fake.host);
    expect(fake.panels.get('graph:graph')?.name).toBe('Local graph');
    const open = fake.commands.get('graph:open-global')!;
    expect(open.hotkey).toBe('Mod-Shift-g');
    await open.run();
    expect(fake.layout).toHaveBeenCalledWith({ sidebar: false, rightPanel: false });
    const item = fake.statusBar.querySelector<HTMLElement>('[data-key="status:graph:global-graph"]')!;
    await vi.waitFor(() => expect(item.textContent).toBe('2 notes · 1 links'));
    fake.views.close();
    expect(fake.restore).toHaveBeenCalled();
    expect(fake.statusBar.children).toHaveLength(0);
    await handle.dispose();
    expect(fake.views.has('graph:global')).toBe(false);
  });
});

describe('folder browser on a plugin context', () => {
  it('is off until the plugin runs, then opens a folder as cards in its view tab, and is off again once stopped', async () => {
    const fake = fakeHost();
    const session = new MemoryStore();
    const glue = folderBrowserGlue({
      document, local: new MemoryStore(), session,
      workspace: (id) => (id === 'w1' ? { workspace: fake.ws, name: 'Notes' } : null),
      currentWorkspaceId: () => 'w1',
      openEntry: vi.fn(), reveal: vi.fn(), phone: () => false,
    });
    takeBack = provideBuiltinExtras({ folderBrowser: glue });
    glue.operations.openFolderCards('w1', 'P');
    expect(glue.operations.folderBrowserEnabled()).toBe(false);
    expect(session.map.size).toBe(0);

    const handle = await start(folderBrowserPlugin, fake.host);
    expect(glue.operations.folderBrowserEnabled()).toBe(true);
    glue.operations.openFolderCards('w1', 'P');
    expect(fake.views.active().key).toBe('velk.folder-browser:velk.folder-cards');
    await vi.waitFor(() => expect([...fake.layer.querySelectorAll<HTMLElement>('.fc-card[data-path]')].map((c) => c.dataset.path)).toEqual(['P/a.md', 'P/b.md']));
    expect(fake.layer.querySelector('.plugin-view-header .path-breadcrumb')?.textContent).toContain('P');
    // Another folder while shown renders in place, with the first one in the history.
    glue.operations.openFolderCards('w1', '');
    await vi.waitFor(() => expect(fake.layer.querySelector('.fc-card[data-path="top.md"]')).not.toBeNull());
    expect(fake.layer.querySelector<HTMLButtonElement>('.folder-cards-back')?.disabled).toBe(false);

    await handle.dispose();
    expect(glue.operations.folderBrowserEnabled()).toBe(false);
    expect(fake.views.list()).toEqual([]);
    expect(session.getItem('velk.folder-cards.target')).toBeNull();
  });

  it('refuses to start without the application\'s browser', async () => {
    await expect(start(folderBrowserPlugin, fakeHost().host)).rejects.toThrow('当前宿主不支持文件夹浏览');
  });
});
