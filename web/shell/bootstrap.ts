// Start of the main window's page: platform marks, the application object, the
// heartbeat, and the start-up around `start` (boot screen, reveal, desktop bootstrap).
// `window.__velkStarted` resolves once start-up has finished, also when it failed
// (`window.__velkStartError` then holds the error).
import { installEditingSlots } from '../editor';
import { sidenoteRenderFacet } from '../editor';
import { installFindPanel } from '../editor';
import { exposeEditorToDebugHook } from '../editor';
import { installLiveBlocks } from '../editor';
import '../editor/block-styles';
import { callNative, invoke, isNativeShell, listen } from '../platform';
import { VelkApp } from './app';
import { PageStartup } from './boot';
import { DesktopShell } from './desktop';
import { Heartbeat } from '../diagnostics';
import { renderMarkdown } from './render-global';
import { applyLightMode, computePlatformFlags, isLanClient, liveEnvironment, markDocument, turnOnLightMode } from '../platform/flags';
import { isStorageUnavailable, storagePhaseNow } from '../workspace';
import { AppLock } from '../lock';
import { ErrorCapture } from '../diagnostics';
import { freezeContext, installDiagnostics } from '../diagnostics';
import { startupStats } from '../diagnostics';
import { unregisterServiceWorkers } from '../lan-client/app-mode';

declare global {
  interface Window {
    velk?: VelkApp;
    velkApp?: VelkApp;
    __velkStartError?: unknown;
    __velkStartup?: PageStartup;
    __velkDesktop?: DesktopShell;
    __velkHeartbeat?: Heartbeat;
    renderMarkdown?: typeof renderMarkdown;
  }
}

/** The browser edition's share target: shared title, text and address become a note. */
function takeSharedContent(app: VelkApp): void {
  const url = new URL(location.href);
  if (!url.searchParams.has('share-target')) return;
  const text = ['title', 'text', 'url']
    .map((key) => (url.searchParams.get(key) ?? '').trim())
    .filter(Boolean)
    .join('\n\n');
  history.replaceState(null, '', url.pathname);
  if (text) void Promise.resolve(app.handlers.call('addSharedContent', 'shared content', text)).catch((error) => app.error(error));
}

export function startDesktopPage(): Promise<void> {
  // Every module of the entry has loaded and run: the benchmarks time the page's start from here.
  performance.mark('velk:modules-loaded');
  let resolveStarted!: () => void;
  window.__velkStarted = new Promise<void>((resolve) => (resolveStarted = resolve));

  const root = document.documentElement;
  const flags = computePlatformFlags(liveEnvironment(window));
  markDocument(root, flags);
  applyLightMode(root, flags);
  window.addEventListener('velk:worker-fallback', () => turnOnLightMode(root, 'worker-fallback'));
  const recorder = installDiagnostics({ flags });
  new ErrorCapture(recorder, {
    toast: (message, options) => void window.velkApp?.toast(message, options),
    reload: () => location.reload(),
  }).install(window);

  const appElement = document.getElementById('app') ?? document.body.appendChild(document.createElement('div'));
  appElement.id = 'app';
  appElement.replaceChildren();
  const app = new VelkApp({ flags, invoke: isNativeShell() ? invoke : undefined });
  app.activity.install(document);
  window.velk = app;
  window.velkApp = app;
  if (!isLanClient()) {
    app.lock = new AppLock({ document, toast: (message, options) => void app.toast(message, options) });
    app.lock.mount();
  }
  window.renderMarkdown = (markdown, options) => renderMarkdown(markdown, options, app.view?.state.facet(sidenoteRenderFacet) ?? 'margin');
  installLiveBlocks(app.editorSlots, { diagramEngine: app.preferences.prefs.diagramEngine });
  installEditingSlots(app.editorSlots, () => ({
    linkFormat: app.prefs.linkFormat === 'wikilink' ? 'wikilink' : 'markdown',
    headingEnterList: app.prefs.headingEnterList,
    autoPairMarkdown: app.prefs.autoPairMarkdown,
  }));
  installFindPanel(app.editorSlots, { keyOf: (id) => app.commands.get(id)?.key || undefined });
  exposeEditorToDebugHook(window as unknown as Parameters<typeof exposeEditorToDebugHook>[0]);

  if (flags.isAndroid && flags.isDesktopShell) {
    callNative(invoke, 'saf_device_profile', {})
      .then((profile) => profile.lowRam && turnOnLightMode(root, 'low-ram'))
      .catch(() => {});
  }

  if (flags.isDesktopShell) {
    callNative(invoke, 'process_started_ms', {})
      .then((ms) => startupStats().setProcessStart(ms))
      .catch(() => {});
  }

  if (flags.isDesktopApp) {
    const heartbeat = new Heartbeat(invoke, () => freezeContext());
    window.__velkHeartbeat = heartbeat;
    heartbeat.start();
  }

  const startup = new PageStartup({
    doc: document,
    flags,
    app,
    invoke: flags.isDesktopShell ? invoke : undefined,
    storagePhaseNow,
    isStorageUnavailable,
    reload: () => location.reload(),
    installDesktopShell: () => {
      const shell = new DesktopShell(app, { invoke, listen });
      window.__velkDesktop = shell;
      return shell.install();
    },
    afterStart: () => {
      app.lock?.syncAfterStart();
      if (!isLanClient()) app.startUpdates();
      if (!flags.isDesktopShell && !isLanClient()) takeSharedContent(app);
      const prefetch = app.handlers.get('prefetchPreferences');
      if (!app.isLightMode && prefetch) app.runBackgroundTask('prefetch preferences', async () => prefetch());
    },
  });
  window.__velkStartup = startup;
  if (isLanClient()) void unregisterServiceWorkers();

  return startup.run(appElement).then(
    () => {
      if (startup.startFailed) window.__velkStartError = startup.startError;
      resolveStarted();
    },
    (error) => {
      window.__velkStartError = error;
      resolveStarted();
    },
  );
}
