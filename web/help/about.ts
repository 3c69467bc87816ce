// The About page: version, update, guide and project actions, the open-source notices. Built
// by one function for the About dialog and for the About section of the preferences.
import { pairText } from '../i18n/texts';
import { HELP_SOURCES } from './help-center';
import './help.css';
import { el } from '../ui/dom';

export interface AboutPrefs {
  autoCheckUpdates: boolean;
  autoDownloadUpdates: boolean;
}

/** One download route's probe result. */
export interface RouteResult {
  route: string;
  ok: boolean;
  ms: number;
}

export interface AboutHost {
  document: Document;
  /** Inside the desktop app (a framework shell on a desktop). */
  desktopApp: boolean;
  /** Inside a framework shell at all. */
  frameworkShell: boolean;
  /** The version the update client reports, else the build's own. */
  version(): string;
  /** The build's date and time (ISO), or null. */
  buildTime: string | null;
  run(commandId: string): void;
  prefs(): AboutPrefs;
  savePrefs(): void;
  openExternal(address: string): void;
  openFeedback(version: string): void;
  openNotices(): void;
  toggleExperimentalMode(): void;
  /** The download routes' probe and its store; the Advanced card shows only where it exists. */
  routes?: {
    probe(): Promise<RouteResult[]>;
    defaultRoute(): string | undefined;
    store(results: RouteResult[]): void;
  };
  setTimeout?(run: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
}

/** What the download sources offer the route test; `setting` is read at each test. */
export interface RouteProber<S> {
  probeRoutes(setting: S): Promise<{ results: { source: string; ok: boolean; ms: number }[]; defaultRoute: string | undefined }>;
  storeRouteResults(results: { source: string; ok: boolean; ms: number }[]): void;
}

/** The About page's route test over the application's download sources. */
export function aboutRoutes<S>(prober: () => Promise<RouteProber<S>>, setting: () => S): NonNullable<AboutHost['routes']> {
  let defaultRoute: string | undefined;
  let last: RouteProber<S> | null = null;
  return {
    async probe() {
      last = await prober();
      const answer = await last.probeRoutes(setting());
      defaultRoute = answer.defaultRoute;
      return answer.results.map((r) => ({ route: r.source, ok: r.ok, ms: r.ms }));
    },
    defaultRoute: () => defaultRoute,
    store(results) {
      last?.storeRouteResults(results.map((r) => ({ source: r.route, ok: r.ok, ms: r.ms })));
    },
  };
}

export interface AboutOptions {
  onClose?: () => void;
  settings?: boolean;
}

export const VERSION_CLICK_WINDOW_MS = 1500;
export const VERSION_CLICKS = 7;
const ROUTE_LABEL_LIMIT = 42;

export function button(doc: Document, label: string, run: () => void, primary = false): HTMLButtonElement {
  const node = el(doc, 'button', primary ? 'button button-primary' : 'button', label);
  node.type = 'button';
  node.addEventListener('click', run);
  return node;
}

/** "Build 2026-12-05 14:03" from an ISO time; empty without one. */
export function buildLabel(iso: string | null): string {
  if (!iso) return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `Build ${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/**
 * Counts clicks that each come within the window of the one before; the seventh calls
 * `fire` and starts the count again.
 */
export class ClickCounter {
  private count = 0;
  private timer: unknown = null;

  constructor(
    private readonly fire: () => void,
    private readonly timers: { set(run: () => void, ms: number): unknown; clear(handle: unknown): void },
  ) {}

  click(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.count++;
    if (this.count >= VERSION_CLICKS) {
      this.count = 0;
      this.timer = null;
      this.fire();
      return;
    }
    this.timer = this.timers.set(() => {
      this.count = 0;
      this.timer = null;
    }, VERSION_CLICK_WINDOW_MS);
  }
}

/** The route test's status line: the default route first when it answered, marked; the rest in order. */
export function routeStatus(results: readonly RouteResult[], defaultRoute: string | undefined): string {
  const isDefault = (r: RouteResult) => r.route === defaultRoute && r.ok;
  const ordered = [...results.filter(isDefault), ...results.filter((r) => !isDefault(r))];
  return ordered
    .map((r) => {
      const address = r.route.replace(/^https?:\/\//, '').slice(0, ROUTE_LABEL_LIMIT);
      const mark = isDefault(r) ? pairText('（默认）', ' (default)') : '';
      return `${r.ok ? '✓' : '✗'} ${address} ${Math.round(r.ms)}ms${mark}`;
    })
    .join('  ');
}

function card(doc: Document, title: string, description: string, actions: HTMLElement[], extra?: HTMLElement): HTMLElement {
  const section = el(doc, 'section', 'about-card');
  const main = el(doc, 'div', 'about-card-main');
  main.append(el(doc, 'div', 'about-card-title', title), el(doc, 'div', 'about-card-desc', description));
  if (extra) main.append(extra);
  const row = el(doc, 'div', 'about-card-actions');
  row.append(...actions);
  section.append(main, row);
  return section;
}

function updateOptions(host: AboutHost): HTMLElement {
  const doc = host.document;
  const box = el(doc, 'div', 'about-card-options');
  const option = (text: string, key: keyof AboutPrefs) => {
    const label = el(doc, 'label', 'about-card-option');
    const input = el(doc, 'input', 'pref-checkbox');
    input.type = 'checkbox';
    input.checked = host.prefs()[key] !== false;
    label.append(input, doc.createTextNode(` ${text}`));
    return { label, input };
  };
  const auto = option(pairText('自动检查更新（每 24 小时）', 'Check for updates automatically (every 24 hours)'), 'autoCheckUpdates');
  const download = option(pairText('发现更新后自动下载（后台）', 'Download updates in the background'), 'autoDownloadUpdates');
  const sync = () => {
    download.label.hidden = !auto.input.checked;
    download.input.checked = host.prefs().autoDownloadUpdates !== false;
  };
  auto.input.addEventListener('change', () => {
    host.prefs().autoCheckUpdates = auto.input.checked;
    host.savePrefs();
    sync();
  });
  download.input.addEventListener('change', () => {
    host.prefs().autoDownloadUpdates = download.input.checked;
    host.savePrefs();
  });
  sync();
  box.append(auto.label, download.label);
  return box;
}

function advancedCard(host: AboutHost, routes: NonNullable<AboutHost['routes']>): HTMLElement {
  const doc = host.document;
  const status = el(doc, 'div', 'about-card-status');
  status.hidden = true;
  const row = el(doc, 'div', 'about-route-row');
  const test = button(doc, pairText('测试线路', 'Test routes'), () => {
    test.disabled = true;
    status.hidden = false;
    status.textContent = pairText('正在测试…', 'Testing…');
    void routes
      .probe()
      .then((results) => {
        routes.store(results);
        status.textContent = results.length ? routeStatus(results, routes.defaultRoute()) : `✗ ${pairText('没有可测试的线路', 'No routes to test')}`;
      })
      .catch((error) => (status.textContent = `✗ ${error instanceof Error ? error.message : String(error)}`))
      .finally(() => (test.disabled = false));
  });
  row.append(el(doc, 'strong', '', pairText('下载线路', 'Download routes')), el(doc, 'span', '', pairText('索引与插件/主题下载自动用最快的一条。', 'Indexes and plugin/theme downloads use the fastest route.')), test);
  const extra = el(doc, 'div');
  extra.append(row, status);
  return card(doc, pairText('高级', 'Advanced'), pairText('下载线路与设备信息。', 'Download routes and device identity.'), [], extra);
}

export function buildAboutPage(host: AboutHost, options: AboutOptions = {}): HTMLElement {
  const doc = host.document;
  const page = el(doc, 'div', 'about-page');

  const header = el(doc, 'div', 'about-header');
  const mark = el(doc, 'img', 'about-mark');
  mark.src = './icons/icon.svg';
  mark.width = 48;
  mark.height = 48;
  mark.alt = '';
  const version = el(doc, 'div', 'about-version', `v${host.version()}`);
  const built = buildLabel(host.buildTime);
  if (built) version.title = built;
  const counter = new ClickCounter(() => host.toggleExperimentalMode(), {
    set: host.setTimeout ?? ((run, ms) => setTimeout(run, ms)),
    clear: host.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)),
  });
  version.addEventListener('click', () => counter.click());
  const note = el(
    doc,
    'div',
    'about-note muted',
    pairText(
      '笔记只保存在本机，不会上传笔记内容；只有打开“发送匿名使用数据”时才会发送使用次数统计。',
      'Your notes stay on your device and no note content is uploaded. Usage counts are sent only while "Send anonymous usage data" is on.',
    ),
  );
  const titles = el(doc, 'div', 'about-titles');
  titles.append(el(doc, 'div', 'about-name', 'Velk'), version, note);
  header.append(mark, titles);

  const closeThen = (id: string) => () => {
    options.onClose?.();
    host.run(id);
  };
  const cards = el(doc, 'div', 'about-cards');
  const updateButtons = [
    ...(host.desktopApp ? [button(doc, pairText('检查更新', 'Check for updates'), () => host.run('app.checkUpdate'), true)] : []),
    button(doc, pairText('更新说明', "What's new"), () => host.run('app.whatsNew')),
  ];
  cards.append(
    card(
      doc,
      pairText('软件更新', 'Software update'),
      pairText('下载与安装进度显示在标题栏；发现新版本后也可以先看更新说明。', 'Download and install progress show in the title bar; read the notes before updating.'),
      updateButtons,
      options.settings && host.desktopApp ? updateOptions(host) : undefined,
    ),
    card(
      doc,
      pairText('开始指南', 'Getting started'),
      pairText('打开内置欢迎指南；如果内置文档被改坏，可以恢复为最新版本，已有笔记不受影响。', 'Open the built-in welcome guide, or restore the latest built-in docs if they were edited. Your notes are untouched.'),
      [button(doc, pairText('打开开始指南', 'Open the guide'), closeThen('help.welcome')), button(doc, pairText('恢复内置文档', 'Reset built-in docs'), closeThen('help.resetDocs'))],
    ),
    card(doc, pairText('项目主页', 'Project'), `${HELP_SOURCES.website.replace(/^https:\/\//, '')} · ${HELP_SOURCES.repository.replace(/^https:\/\//, '')}`, [
      button(doc, pairText('官网', 'Website'), () => host.openExternal(HELP_SOURCES.website)),
      button(doc, pairText('在线文档', 'Documentation'), () => host.openExternal(`${HELP_SOURCES.website}/docs/`)),
      button(doc, pairText('反馈问题', 'Send feedback'), () => host.openFeedback(host.version())),
      button(doc, pairText('开源许可', 'Open source licenses'), () => host.openNotices()),
    ]),
  );
  if (options.settings && host.frameworkShell && host.routes) cards.append(advancedCard(host, host.routes));
  page.append(
    header,
    cards,
    el(doc, 'div', 'about-fine muted', pairText('Velk 是独立开发的 Markdown 编辑器。© Velk 团队，保留所有权利。', 'Velk is an independently developed Markdown editor. © The Velk team. All rights reserved.')),
  );
  return page;
}
