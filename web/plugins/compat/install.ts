// Connects the layer to the plugin registry: the shared application object, the globals,
// the hidden chrome elements plugins look up, and the per-plugin module factory.
import type { PluginRegistry } from '../manager/registry';
import { createCompatApp, type CompatApp, type CompatHost } from './app';
import type { CompatContext } from './context';
import { buildModule, sharedExports, wrapShared } from './module';
import { installGlobals, traced } from './shims';

type TraceWindow = Window & typeof globalThis & { __obsidianTrace?: unknown };

function addChrome(doc: Document): void {
  if (!doc.querySelector('.notice-container')) {
    const notices = doc.createElement('div');
    notices.className = 'notice-container';
    doc.body.append(notices);
  }
  if (doc.querySelector('.obsidian-chrome-layer')) return;
  for (const cls of ['side-dock-ribbon mod-left', 'side-dock-ribbon mod-right', 'status-bar']) {
    const el = doc.createElement('div');
    el.className = `${cls} obsidian-chrome-layer`;
    el.hidden = true;
    doc.body.append(el);
  }
}

/** With `window.__obsidianTrace` set when the layer installs, reads of missing members are logged. */
function tracedApp(win: TraceWindow, app: CompatApp): CompatApp {
  if (!win.__obsidianTrace) return app;
  const editor = traced(win, app.editor, '[editor-missing]');
  const parts = ['vault', 'workspace', 'metadataCache', 'fileManager', 'commands'] as const;
  const wrapped = Object.assign(Object.create(Object.getPrototypeOf(app)) as CompatApp, app, { editor });
  for (const part of parts) (wrapped as unknown as Record<string, unknown>)[part] = traced(win, app[part] as object, '[app-missing]');
  return traced(win, wrapped, '[app-missing]');
}

/** Installs the layer; answers the application object it hands to plugins. */
export function installCompat(registry: PluginRegistry, host: CompatHost): CompatApp {
  const win = host.document.defaultView as TraceWindow;
  const app = createCompatApp(registry, host);
  const shared = wrapShared(sharedExports(app, host));
  const given = tracedApp(win, app);
  registry.app = given;
  addChrome(host.document);
  // The globals (a browser-like `process` among them) come only when the first such plugin
  // asks for its module, so pages without these plugins keep a clean global scope.
  let globalsReady = false;
  registry.compatModuleFactory = (pluginId) => {
    if (!globalsReady) installGlobals(win, given, () => registry.listCommands().map((c) => c.id));
    globalsReady = true;
    return buildModule(shared, contextFor(pluginId));
  };
  const contextFor = (pluginId: string): CompatContext => ({
    registry,
    app,
    document: host.document,
    persist: (key, text) => host.persist(key, text),
    renderHtml: (markdown) => host.renderHtml(markdown),
    request: (url, init) => host.request(pluginId, url, init),
  });
  return app;
}
