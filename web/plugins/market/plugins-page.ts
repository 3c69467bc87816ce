// The Plugins tab of the Preferences dialog: built-in and community plugins with their switches,
// settings, commands, updates and uninstall, the detail page, the master switch with its consent
// dialog, filters, folder actions, and the market entry.
import { pairText, shortcutLabel, uiLanguage } from '../../i18n/texts';
import { PLUGIN_CATEGORIES, messageOf, type PluginCategory } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import { buildBuiltinEntries, type BuiltinHostView } from './builtin-entries';
import type { PluginMarket } from './market-state';
import { PluginDetail, type PluginGrants } from './plugin-detail';
import { buildPluginEntries, commandLabel, type PluginCommandItem, type PluginEntry } from './plugin-entries';
import { installFromLocalFolder, openPluginFolder, useAnotherPluginFolder, useDefaultPluginFolder, type FolderActionsHost } from './plugin-folder-actions';
import { pluginIcon } from './plugin-icon';
import { categoryLabel } from './plugin-labels';
import { autoDisabledBadge, builtinIcon, pluginRow } from './plugin-row';
import { settingsBody, type OwnSettingsBodies, type SettingsChannel } from './plugin-settings';
import { el, textButton as button } from './dom';

export interface PluginsPageHost {
  document: Document;
  market: PluginMarket;
  manager(): PluginManager | null;
  /** The community-plugin switch (`plugins`) and the list/cards choice (`pluginViewMode`). */
  prefs: { plugins: boolean; pluginViewMode: string };
  savePrefs(): void;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  confirm(title: string, body: string, confirmLabel: string, danger?: boolean): Promise<boolean>;
  /** The consent dialog for community plugins; true when accepted. */
  consent(): Promise<boolean>;
  openMarket(): void;
  openReadme(name: string, repo: string, ref?: string): void;
  /** Forgets a plugin's external-tool and network grants (failures ignored). */
  revokeGrants?(id: string): Promise<void>;
  /** Asks for a repository and installs a plugin from it. */
  installFromRepo?(): void;
  deleteSettings?(id: string): Promise<void>;
  /** The plugin commands that have a callback. */
  commands?(): PluginCommandItem[];
  /** Closes the Preferences and runs a command. */
  runCommand?(id: string): void;
  /** Opens a menu of items at an element. */
  menu?(items: ({ label: string; shortcut?: string; run(): void } | { separator: true })[], anchor: Element): void;
  /** The plugin settings channel, looked up when the entries are built. */
  settings?(): SettingsChannel | null;
  ownSettings?: OwnSettingsBodies;
  grants?(): PluginGrants | null;
  autoDisabled?(id: string): Promise<boolean>;
  /** The candidate addresses of a plugin's icon. */
  iconAddresses?(entry: PluginEntry): string[];
  viewImage?(src: string, alt: string): void;
  /** Folder dialogs and the plugin folder; absent where plugins cannot come from folders. */
  folders?: Omit<FolderActionsHost, 'manager' | 'toast' | 'prefs' | 'savePrefs'> & { prefs: { pluginFolder: string } };
  desktop?: boolean;
  /** Reads a plugin folder's `manifest.json` (the desktop app). */
  readFolderManifest?(path: string): Promise<Record<string, unknown> | null>;
  /** The built-in plugin host; absent or null where there is none. */
  builtinHost?(): BuiltinHostView | null;
  /** The guide document of a built-in plugin, and its opening (the Preferences close first). */
  guidePath?(id: string): string | null;
  openGuide?(path: string): void;
  /** Whether a plugin's status-bar item is registered and hidden by the user. */
  statusItemHidden?(id: string): boolean;
  /** Re-reads the plugin folder's copies of built-in plugins (the application's, where it has them). */
  rescanBuiltinOverrides?(): Promise<unknown>;
}

type SourceFilter = 'all' | 'builtin' | 'community';
type StatusFilter = 'all' | 'enabled' | 'disabled' | 'update';

export class PluginsPage {
  readonly root: HTMLElement;
  private readonly host: PluginsPageHost;
  private readonly header: HTMLElement;
  private readonly toolbar: HTMLElement;
  private readonly list: HTMLElement;
  private entries: PluginEntry[] = [];
  private search = '';
  private source: SourceFilter = 'all';
  private category: PluginCategory | 'all' = 'all';
  private statusFilter: StatusFilter = 'all';
  private readonly unsubscribe: () => void;

  constructor(host: PluginsPageHost) {
    this.host = host;
    const doc = host.document;
    this.root = el(doc, 'div', 'prefs-plugins-section plugins-page');
    this.root.dataset.prefsRefresh = '';
    this.root.dataset.prefsRefreshLabel = pairText('刷新（重新扫描插件目录）', 'Rescan plugin folder');
    this.root.addEventListener('velk:prefs-refresh', () => void this.rescan().catch((error: unknown) => host.toast(messageOf(error), { kind: 'error' })));
    // "Check Plugin Updates" opens this page, then asks it to check.
    const win = doc.defaultView;
    const checkAsked = () => {
      if (!this.root.isConnected) win?.removeEventListener('velk:check-plugin-updates', checkAsked);
      else if (this.host.prefs.plugins) void this.host.market.check({ force: true, quiet: false });
    };
    win?.addEventListener('velk:check-plugin-updates', checkAsked);
    this.header = el(doc, 'div', 'plugins-header');
    this.toolbar = el(doc, 'div', 'plugins-toolbar');
    this.list = el(doc, 'div', 'plugins-list');
    this.root.append(this.header, this.toolbar, this.list);
    this.unsubscribe = host.market.onChange(() => {
      if (this.started) void this.refresh();
    });
  }

  private started = false;

  /** Builds the entries, draws the page, and schedules the quiet first check. */
  async start(): Promise<void> {
    this.started = true;
    await this.host.market.ensureIndexes();
    await this.host.market.recomputeCandidates();
    await this.refresh();
    setTimeout(() => {
      if (this.root.isConnected && this.host.prefs.plugins) void this.host.market.check({ force: false, quiet: true });
    }, 1_200);
    this.watchWidth();
  }

  private resizeObserver: ResizeObserver | null = null;

  /** In the automatic view mode the list follows the page's width (list below 720 px, cards above). */
  private watchWidth(): void {
    const Observer = this.host.document.defaultView?.ResizeObserver;
    if (!Observer) return;
    let shown = this.viewMode();
    this.resizeObserver = new Observer(() => {
      const fixed = this.host.prefs.pluginViewMode === 'list' || this.host.prefs.pluginViewMode === 'cards';
      if (fixed || this.detail) return;
      const mode = this.viewMode();
      if (mode === shown) return;
      shown = mode;
      this.drawList();
      this.drawToolbar();
    });
    this.resizeObserver.observe(this.root);
  }

  destroy(): void {
    this.unsubscribe();
    this.resizeObserver?.disconnect();
  }

  /** The community entries. */
  async buildEntries(): Promise<PluginEntry[]> {
    const manager = this.host.manager();
    if (!manager) return [];
    return buildPluginEntries(await manager.list(), {
      manager, market: this.host.market, language: uiLanguage(),
      commands: () => this.host.commands?.() ?? [],
      settings: this.host.settings?.() ?? null,
      autoDisabled: this.host.autoDisabled ?? (async () => false),
      ...(this.host.readFolderManifest ? { readFolderManifest: this.host.readFolderManifest } : {}),
      ...(this.host.statusItemHidden ? { statusItemHidden: this.host.statusItemHidden } : {}),
    });
  }

  /** The built-in entries (none without a built-in host). */
  builtinEntries(): PluginEntry[] {
    const guidePath = this.host.guidePath;
    return buildBuiltinEntries(this.host.builtinHost?.() ?? null, {
      language: uiLanguage(),
      commands: () => this.host.commands?.() ?? [],
      settings: this.host.settings?.() ?? null,
      ownBodies: new Set(Object.keys(this.host.ownSettings ?? {})),
      ...(guidePath ? { guidePath: (id: string) => guidePath(id) } : {}),
    });
  }

  private passes(entry: PluginEntry, withStatus: boolean): boolean {
    if (this.source !== 'all' && entry.source !== this.source) return false;
    if (this.category !== 'all' && entry.category !== this.category) return false;
    const query = this.search.trim().toLowerCase();
    if (query && ![entry.name, entry.id, entry.description, entry.author].join(' ').toLowerCase().includes(query)) return false;
    if (!withStatus) return true;
    switch (this.statusFilter) {
      case 'enabled': return entry.enabled;
      case 'disabled': return !entry.enabled;
      case 'update': return entry.latest !== undefined;
      default: return true;
    }
  }

  async refresh(): Promise<void> {
    const community = this.host.prefs.plugins ? await this.buildEntries() : [];
    this.entries = [...this.builtinEntries(), ...community];
    const present = new Set(this.entries.map((e) => e.category));
    if (this.category !== 'all' && !present.has(this.category)) this.category = 'all';
    this.drawHeader();
    this.drawToolbar();
    this.drawList();
    if (this.detail) {
      const entry = this.entries.find((e) => e.id === this.detail!.id);
      if (entry) await this.detail.draw(entry);
      else this.closeDetail();
    }
  }

  private drawHeader(): void {
    const doc = this.host.document;
    const { market } = this.host;
    const on = this.host.prefs.plugins;
    const blocked = !this.host.manager() || !on || market.checking || market.updatingAll;
    const status = el(doc, 'span', 'plugins-status', market.status);
    const browse = button(doc, pairText('浏览插件市场', 'Browse market'), 'plugins-browse', () => this.host.openMarket());
    const check = button(doc, market.checking ? pairText('检查中…', 'Checking…') : pairText('检查更新', 'Check for updates'), 'plugins-check',
      () => void market.check({ force: true, quiet: false }));
    check.disabled = blocked;
    const updateAll = button(doc, pairText(`全部更新 (${market.candidates.length})`, `Update all (${market.candidates.length})`), 'plugins-update-all',
      () => void market.updateAll());
    updateAll.disabled = blocked || market.candidates.length === 0;
    this.header.replaceChildren(status, browse, check, updateAll, this.moreMenu());
    const notice = this.frozenNotice();
    if (notice) this.header.append(notice);
  }

  /** The plugin the window froze in at the last start, with the offer to switch it off. */
  private frozenNotice(): HTMLElement | null {
    const manager = this.host.manager();
    const frozen = manager?.frozenPlugin;
    if (!manager || !frozen || frozen.builtin) return null;
    const doc = this.host.document;
    const entry = this.entries.find((e) => e.id === frozen.id);
    const name = entry?.name ?? frozen.name;
    const notice = el(doc, 'div', 'plugins-frozen-notice');
    notice.setAttribute('role', 'alert');
    const text = el(doc, 'span', 'plugins-frozen-text',
      pairText(`上次窗口卡在「${name}」的代码里，本次启动未加载第三方插件。`, `The window froze inside "${name}" last time, so community plugins were not loaded this start.`));
    const off = button(doc, pairText('停用这个插件', 'Switch this plugin off'), 'plugins-frozen-off', async () => {
      try {
        await manager.setEnabled(frozen.id, false);
        manager.frozenPlugin = null;
        this.host.toast(pairText(`已停用「${name}」`, `Switched off "${name}"`), { kind: 'success' });
      } catch (error) {
        this.host.toast(messageOf(error), { kind: 'error' });
      }
      await this.refresh();
    });
    notice.append(text, off);
    return notice;
  }

  /** The actions of "More plugin actions", in order; null marks a separator. */
  private moreActions(): ({ label: string; run: () => Promise<void> | void } | null)[] {
    const folders = this.folderHost();
    const actions: ({ label: string; run: () => Promise<void> | void } | null)[] = [];
    const add = (label: string, run: () => Promise<void> | void) => actions.push({ label, run });
    add(pairText('刷新（重新扫描插件目录）', 'Rescan plugin folder'), () => this.rescan());
    if (folders?.desktop) {
      add(pairText('打开插件目录', 'Open plugin folder'), () => openPluginFolder(folders));
      add(pairText('使用其他插件目录…', 'Use another plugin folder…'), () => this.afterFolderChange(useAnotherPluginFolder(folders)));
    }
    actions.push(null);
    if (folders) add(pairText('从本地文件夹安装…', 'Install from a local folder…'), () => this.afterFolderChange(installFromLocalFolder(folders)));
    if (this.host.installFromRepo) add(pairText('从 GitHub 仓库安装…', 'Install from a GitHub repository…'), () => this.host.installFromRepo!());
    if (this.installedCount > 0 || this.entries.some((e) => e.source === 'community')) add(pairText('禁用全部社区插件', 'Disable all community plugins'), () => this.disableAll());
    if (folders?.desktop && folders.prefs.pluginFolder.trim()) {
      add(pairText('恢复默认插件目录', 'Use the default plugin folder'), () => this.afterFolderChange(useDefaultPluginFolder(folders)));
    }
    return actions;
  }

  private runAction(run: () => Promise<void> | void): void {
    void Promise.resolve().then(run).catch((error: unknown) => this.host.toast(messageOf(error), { kind: 'error' }));
  }

  /** "More plugin actions": a popup menu where the application has one, else a folding list. */
  private moreMenu(): HTMLElement {
    const doc = this.host.document;
    const title = pairText('更多插件操作', 'More plugin actions');
    const menuHost = this.host.menu;
    if (menuHost) {
      const open = button(doc, '⋯', 'plugins-more-button', () => menuHost(this.moreActions().map((a) => (a
        ? { label: a.label, run: () => this.runAction(a.run) }
        : { separator: true })), open));
      open.title = title;
      open.setAttribute('aria-label', title);
      return open;
    }
    const menu = el(doc, 'details', 'plugins-more');
    const summary = el(doc, 'summary', undefined, '⋯');
    summary.title = title;
    menu.append(summary);
    for (const action of this.moreActions()) {
      if (!action) {
        menu.append(el(doc, 'hr', 'plugins-more-separator'));
        continue;
      }
      menu.append(button(doc, action.label, 'plugins-more-item', () => {
        menu.open = false;
        this.runAction(action.run);
      }));
    }
    return menu;
  }

  /** The folder actions' host, where plugins can come from folders. */
  folderHost(): FolderActionsHost | null {
    const folders = this.host.folders;
    if (!folders) return null;
    return {
      ...folders,
      manager: () => this.host.manager(),
      savePrefs: () => this.host.savePrefs(),
      toast: (message, options) => this.host.toast(message, options),
    };
  }

  private async afterFolderChange(work: Promise<unknown>): Promise<void> {
    await work;
    await this.host.market.recomputeCandidates().catch(() => {});
    await this.countInstalled();
    await this.refresh();
  }

  async rescan(): Promise<void> {
    await this.host.rescanBuiltinOverrides?.();
    const manager = this.host.manager();
    if (!manager) {
      await this.refresh();
      return;
    }
    const { added, removed } = await manager.syncAppFolder();
    const parts: string[] = [];
    if (removed.length) parts.push(`${pairText('已移除：', 'Removed: ')}${removed.join(', ')}`);
    if (added.length) parts.push(`${pairText('在插件目录中发现：', 'Found in plugin folder: ')}${added.join(', ')}${pairText('（在列表中启用后生效）', ' (enable it in the list to activate)')}`);
    this.host.toast(parts.length ? parts.join(pairText('；', '; ')) : pairText('插件目录里没有新插件', 'No new plugins in the plugin folder'),
      { kind: removed.length ? 'success' : 'info' });
    await this.countInstalled();
    await this.refresh();
  }

  async disableAll(): Promise<void> {
    const ids = (await this.host.manager()?.disableAll()) ?? [];
    this.host.toast(ids.length ? `${pairText('已停用：', 'Disabled: ')}${ids.length}${pairText(' 个插件', ' plugins')}` : pairText('没有已启用的插件', 'No plugins are enabled'),
      { timeout: 6_000 });
    await this.refresh();
  }

  private drawToolbar(): void {
    const doc = this.host.document;
    const search = el(doc, 'input', 'plugins-search');
    search.type = 'search';
    search.placeholder = pairText('搜索插件', 'Search plugins');
    search.value = this.search;
    search.addEventListener('input', () => {
      this.search = search.value;
      this.drawList();
      this.drawStatusCounts();
    });
    const sources = el(doc, 'div', 'plugins-source segment');
    for (const [value, zh, en] of [['all', '全部', 'All'], ['builtin', '内置', 'Built-in'], ['community', '社区', 'Community']] as const) {
      const b = button(doc, pairText(zh, en), this.source === value ? 'active' : '', () => {
        this.source = value;
        this.drawToolbar();
        this.drawList();
      });
      b.dataset.value = value;
      sources.append(b);
    }
    const status = el(doc, 'select', 'plugins-status-filter');
    status.addEventListener('change', () => {
      this.statusFilter = status.value as StatusFilter;
      this.drawList();
    });
    const view = el(doc, 'div', 'plugins-view segment');
    for (const [value, zh, en] of [['list', '列表', 'List'], ['cards', '卡片', 'Cards']] as const) {
      const b = button(doc, pairText(zh, en), this.viewMode() === value ? 'active' : '', () => {
        this.host.prefs.pluginViewMode = value;
        this.host.savePrefs();
        this.drawToolbar();
        this.drawList();
      });
      b.dataset.value = value;
      view.append(b);
    }
    const chips = el(doc, 'div', 'plugins-categories');
    chips.append(el(doc, 'span', 'plugins-categories-label', pairText('分类', 'Category')));
    const present = new Set(this.entries.map((e) => e.category));
    for (const category of PLUGIN_CATEGORIES.filter((c) => present.has(c))) {
      const chip = button(doc, categoryLabel(category), `plugins-chip${this.category === category ? ' active' : ''}`, () => {
        this.category = this.category === category ? 'all' : category;
        this.drawToolbar();
        this.drawList();
      });
      chip.dataset.category = category;
      chips.append(chip);
    }
    this.toolbar.replaceChildren(search, sources, status, view, chips);
    this.drawStatusCounts();
  }

  private drawStatusCounts(): void {
    const select = this.toolbar.querySelector<HTMLSelectElement>('.plugins-status-filter');
    if (!select) return;
    const base = this.entries.filter((e) => this.passes(e, false));
    const counts: Record<StatusFilter, number> = {
      all: base.length,
      enabled: base.filter((e) => e.enabled).length,
      disabled: base.filter((e) => !e.enabled).length,
      update: base.filter((e) => e.latest !== undefined).length,
    };
    const labels: [StatusFilter, string, string][] = [['all', '全部状态', 'All'], ['enabled', '已开启', 'Enabled'], ['disabled', '已停用', 'Disabled'], ['update', '可更新', 'Updates']];
    select.replaceChildren(...labels.map(([value, zh, en]) => {
      const option = el(this.host.document, 'option', undefined, `${pairText(zh, en)} (${counts[value]})`);
      option.value = value;
      option.selected = value === this.statusFilter;
      return option;
    }));
  }

  viewMode(): 'list' | 'cards' {
    const mode = this.host.prefs.pluginViewMode;
    if (mode === 'list' || mode === 'cards') return mode;
    return this.root.clientWidth >= 720 ? 'cards' : 'list';
  }

  private drawList(): void {
    const doc = this.host.document;
    const scroll = this.list.scrollTop;
    this.list.className = `plugins-list plugins-${this.viewMode()}`;
    const children: HTMLElement[] = [];
    if (this.source !== 'community') children.push(this.builtinGroup());
    if (this.source !== 'builtin') children.push(this.communityGroup());
    if (!children.length) children.push(el(doc, 'p', 'plugins-empty', pairText('没有匹配的插件。', 'No matching plugins.')));
    this.list.replaceChildren(...children);
    this.list.scrollTop = scroll;
  }

  /** Search, category or status narrows the list. */
  private get filtering(): boolean {
    return this.search.trim() !== '' || this.category !== 'all' || this.statusFilter !== 'all';
  }

  /** A group of one source: its section, its head with the title and count, and its passing entries. */
  private group(source: PluginEntry['source'], title: string) {
    const doc = this.host.document;
    const group = el(doc, 'section', `plugins-group plugins-${source}`);
    const head = el(doc, 'div', 'plugins-group-head');
    const shown = this.entries.filter((e) => e.source === source && this.passes(e, true));
    head.append(el(doc, 'h3', undefined, title), el(doc, 'span', 'plugins-count', String(shown.length)));
    group.append(head);
    return { doc, group, head, shown };
  }

  private builtinGroup(): HTMLElement {
    const { doc, group, shown } = this.group('builtin', pairText('内置插件', 'Built-in plugins'));
    if (!shown.length) {
      group.append(el(doc, 'p', 'plugins-empty', this.filtering
        ? pairText('没有匹配的内置插件。', 'No built-in plugins match.')
        : pairText('没有可用的内置插件。', 'No built-in plugins are available.')));
    }
    for (const entry of shown) group.append(this.row(entry));
    return group;
  }

  private communityGroup(): HTMLElement {
    const { doc, group, head, shown } = this.group('community', pairText('社区插件', 'Community plugins'));
    const label = el(doc, 'label', 'plugins-master');
    label.title = pairText('只影响社区插件；内置插件始终可用。关闭时不加载任何社区插件。', 'Only affects community plugins; built-in plugins always work. When off, no community plugin loads.');
    const master = el(doc, 'input');
    master.type = 'checkbox';
    master.checked = this.host.prefs.plugins;
    master.addEventListener('change', () => void this.setMaster(master.checked, master));
    label.append(master, doc.createTextNode(pairText('启用社区插件', 'Enable community plugins')));
    head.append(label);
    const manager = this.host.manager();
    if (!manager) {
      group.append(el(doc, 'p', 'plugins-empty', pairText('插件系统尚未初始化。', 'The plugin system is not initialized.')));
      return group;
    }
    if (!this.host.prefs.plugins) {
      group.append(this.offCard());
      return group;
    }
    if (!shown.length) {
      group.append(el(doc, 'p', 'plugins-empty', this.filtering
        ? pairText('没有匹配的社区插件。', 'No community plugins match.')
        : pairText('还没有安装插件。从插件市场安装，或从本地文件夹复制。', 'No plugins yet. Install from the market, or copy a folder.')));
      return group;
    }
    for (const entry of shown) group.append(this.row(entry));
    return group;
  }

  private offCard(): HTMLElement {
    const doc = this.host.document;
    const card = el(doc, 'div', 'plugins-off-card');
    card.append(
      el(doc, 'strong', undefined, pairText('社区插件未开启', 'Community plugins are off')),
      el(doc, 'p', undefined, pairText('内置插件不受影响。开启后可安装、启用和管理社区插件。', 'Built-in plugins are unaffected. Turn it on to install, enable and manage community plugins.')),
    );
    const installed = this.installedCount;
    if (installed > 0) {
      card.append(el(doc, 'p', 'plugins-off-installed', pairText(`已安装 ${installed} 个社区插件，开启后可管理。`,
        `${installed} community plugin${installed === 1 ? ' is' : 's are'} installed; manage them after enabling.`)));
    }
    card.append(
      button(doc, pairText('开启第三方插件', 'Turn on community plugins'), 'plugins-turn-on', () => void this.setMaster(true)),
      button(doc, pairText('浏览插件市场', 'Browse market'), 'plugins-browse', () => this.host.openMarket()),
    );
    return card;
  }

  /** Installed community plugins, counted while the switch is off. */
  installedCount = 0;

  async countInstalled(): Promise<void> {
    this.installedCount = (await this.host.manager()?.list().catch(() => []))?.length ?? 0;
  }

  async setMaster(on: boolean, input?: HTMLInputElement): Promise<void> {
    if (on && !this.host.prefs.plugins) {
      const accepted = await this.host.consent();
      if (!accepted) {
        if (input) input.checked = false;
        return;
      }
      this.host.prefs.plugins = true;
      this.host.savePrefs();
    } else if (!on) {
      this.host.prefs.plugins = false;
      this.host.savePrefs();
      await this.host.manager()?.disableAll().catch((error: unknown) => this.host.toast(messageOf(error), { kind: 'error' }));
      this.search = '';
      this.category = 'all';
      this.statusFilter = 'all';
      this.source = 'all';
      this.inlineOpen = null;
      this.closeDetail();
      this.host.market.status = '';
      await this.countInstalled();
    }
    await this.refresh();
  }

  private icon(entry: PluginEntry): HTMLElement {
    if (entry.source === 'builtin') return builtinIcon(this.host.document, entry.icon);
    const addresses = this.host.iconAddresses?.(entry) ?? [];
    const view = this.host.viewImage;
    return pluginIcon(this.host.document, entry.name, addresses, view ? (src) => view(src, entry.name) : undefined);
  }

  private switchFor(entry: PluginEntry): HTMLInputElement {
    const toggle = el(this.host.document, 'input', 'plugin-switch');
    toggle.type = 'checkbox';
    toggle.checked = entry.enabled;
    toggle.title = entry.enabled ? pairText('已启用，点击停用', 'Enabled; click to disable') : pairText('已停用，点击启用', 'Disabled; click to enable');
    toggle.addEventListener('click', (event) => event.stopPropagation());
    toggle.addEventListener('change', () => void this.toggle(entry, toggle.checked));
    return toggle;
  }

  private commandsMenu(entry: PluginEntry, anchor: Element): void {
    const items = entry.commands.map((command) => ({
      label: commandLabel(command.name, entry.name),
      ...(command.hotkey ? { shortcut: shortcutLabel(command.hotkey) } : {}),
      run: () => this.runCommand(command.id),
    }));
    this.host.menu?.(items, anchor);
  }

  private runCommand(id: string): void {
    this.host.runCommand?.(id);
  }

  private row(entry: PluginEntry): HTMLElement {
    const doc = this.host.document;
    const menu = this.host.menu;
    const card = pluginRow({
      document: doc,
      progress: (id) => this.host.market.progress.get(id),
      icon: (e) => this.icon(e),
      switchFor: (e) => this.switchFor(e),
      readme: (e) => e.repo && this.host.openReadme(e.name, e.repo, e.ref),
      update: (e) => void this.updateOne(e),
      uninstall: (e) => void this.uninstall(e),
      ...(menu ? { commandsMenu: (e: PluginEntry, anchor: Element) => this.commandsMenu(e, anchor) } : {}),
      settings: (e) => {
        if (e.settingsLayout === 'page') void this.openDetail(e.id);
        else this.toggleInline(e.id);
      },
      openDetail: (e) => void this.openDetail(e.id),
    }, entry);
    if (this.inlineOpen !== entry.id || !entry.hasSettings) return card;
    const wrap = el(doc, 'div', 'plugin-row-wrap');
    const inline = this.settingsFor(entry);
    inline.classList.add('plugin-inline-settings');
    inline.addEventListener('click', (event) => event.stopPropagation());
    wrap.append(card, inline);
    return wrap;
  }

  private settingsFor(entry: PluginEntry): HTMLElement {
    return settingsBody({
      document: this.host.document,
      channel: this.host.settings?.() ?? null,
      own: this.host.ownSettings ?? {},
      toast: (message, options) => this.host.toast(message, options),
    }, entry);
  }

  /** The row whose settings are open below it. */
  private inlineOpen: string | null = null;

  private toggleInline(id: string): void {
    this.inlineOpen = this.inlineOpen === id ? null : id;
    this.drawList();
  }

  private detail: PluginDetail | null = null;

  /** Shows the detail page of a plugin in place of header, toolbar and list. */
  async openDetail(id: string): Promise<void> {
    const entry = this.entries.find((e) => e.id === id);
    if (!entry) return;
    this.detail?.root.remove();
    this.detail = new PluginDetail({
      document: this.host.document,
      desktop: this.host.desktop === true,
      grants: this.host.grants?.() ?? null,
      icon: (e) => this.icon(e),
      switchFor: (e) => this.switchFor(e),
      autoDisabledBadge: (e) => autoDisabledBadge(this.host.document, e),
      progress: (pluginId) => this.host.market.progress.get(pluginId),
      update: (e) => void this.updateOne(e),
      uninstall: (e) => void this.uninstall(e),
      readme: (e) => e.repo && this.host.openReadme(e.name, e.repo, e.ref),
      ...(this.host.openGuide ? { openGuide: this.host.openGuide } : {}),
      runCommand: (commandId) => this.runCommand(commandId),
      settingsBody: (e) => this.settingsFor(e),
      toast: (message, options) => this.host.toast(message, options),
      back: () => this.closeDetail(),
    }, entry);
    for (const part of [this.header, this.toolbar, this.list]) part.hidden = true;
    this.root.append(this.detail.root);
    await this.detail.draw();
  }

  closeDetail(): void {
    this.detail?.root.remove();
    this.detail = null;
    for (const part of [this.header, this.toolbar, this.list]) part.hidden = false;
  }

  /** The open detail page's plugin, if any. */
  get detailId(): string | null {
    return this.detail?.id ?? null;
  }

  private async toggle(entry: PluginEntry, on: boolean): Promise<void> {
    try {
      if (entry.source === 'builtin') await this.host.builtinHost?.()?.setEnabled(entry.id, on);
      else await this.host.manager()?.setEnabled(entry.id, on);
    } catch (error) {
      this.host.toast(messageOf(error), { kind: 'error' });
    }
    await this.refresh();
  }

  private async updateOne(entry: PluginEntry): Promise<void> {
    const result = await this.host.market.updateOne(entry.id);
    if (!result) return;
    if ('record' in result) {
      const version = String(result.record.manifest.version ?? entry.latest ?? '');
      this.host.toast(pairText(`已更新 ${entry.name} 到 v${version}`, `Updated ${entry.name} to v${version}`), { kind: 'success', timeout: 2_600 });
    } else {
      this.host.toast(result.error, { kind: 'error', timeout: 7_000 });
    }
  }

  private async uninstall(entry: PluginEntry): Promise<void> {
    const ok = await this.host.confirm(pairText('卸载插件？', 'Uninstall plugin?'),
      pairText(`“${entry.name}”将被移除，连同它保存的设置。`, `“${entry.name}” will be removed, along with its saved settings.`), pairText('卸载', 'Uninstall'), true);
    if (!ok) return;
    try {
      await this.host.manager()?.uninstall(entry.id);
      await this.host.revokeGrants?.(entry.id).catch(() => {});
      await this.host.deleteSettings?.(entry.id).catch(() => {});
    } catch (error) {
      this.host.toast(messageOf(error), { kind: 'error' });
    }
    await this.host.market.recomputeCandidates().catch(() => {});
    await this.refresh();
  }
}

