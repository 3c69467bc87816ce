// The plugin market dialog: the merged index entries with category, status and text filters,
// the sort orders, list or card view, install and update with progress, and the readme view.
import { pairText, uiLanguage } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { messageOf, pluginDisplayName, PLUGIN_CATEGORIES, type InstalledPluginRecord, type PluginCategory } from '../manager/manifest';
import { iconButton } from './icons';
import type { PluginMarket } from './market-state';
import { categoryLabel } from './plugin-labels';
import { readmeHtml, type ReadmeResult } from './readme';
import { entryCategory, installCount, sortEntries, type MarketSort, type PluginIndexEntry } from './registry-index';
import { defaultMarketView, el, releaseNotes, textButton as button, viewToggle, type MarketView } from './dom';

export const MARKET_LIMIT = 60;

export interface MarketDialogHost {
  document: Document;
  market: PluginMarket;
  codeHost: string;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  downloadFailed(message: string): void;
  fetchReadme(repo: string, ref?: string): Promise<ReadmeResult>;
  installFromRepo?(): void;
  /** Present where a folder can be picked. */
  installFromFolder?(): void;
  /** Present in the desktop app. */
  useAnotherFolder?(): void;
  /** Called after an install or update changed the installed list. */
  changed?(): void;
}

const SORT_LABELS: [MarketSort, string, string][] = [
  ['recommended', '推荐', 'Recommended'], ['trending', '增长最快', 'Trending'], ['installs', '安装量', 'Installs'],
  ['updated', '最近更新', 'Recently updated'], ['stars', 'Star 数', 'Stars'], ['name', '名称', 'Name'],
];

/** Opens a readme in its own dialog: loading text, then sanitised HTML or the error. */
export function openReadmeDialog(doc: Document, name: string, load: () => Promise<ReadmeResult>): void {
  const body = el(doc, 'div', 'plugin-readme-body', pairText('正在读取…', 'Loading…'));
  void modal({ title: name, className: 'plugin-readme-modal', body }, doc);
  void load().then((result) => {
    if (result.ok) body.innerHTML = readmeHtml(result.text);
    else body.textContent = result.error || pairText('没有找到说明文件。', 'No readme found.');
  }, (error) => {
    body.textContent = messageOf(error);
  });
}

export class MarketDialog {
  private readonly host: MarketDialogHost;
  readonly body: HTMLElement;
  private readonly controls: HTMLElement;
  private readonly cards: HTMLElement;
  private readonly bar: HTMLElement;
  private installed: InstalledPluginRecord[] = [];
  private category: PluginCategory | 'all' = 'all';
  private status: 'all' | 'not-installed' | 'installed' = 'all';
  private search = '';
  private sort: MarketSort = 'recommended';
  private view: MarketView | null = null;
  private unsubscribe: (() => void) | null = null;

  constructor(host: MarketDialogHost) {
    this.host = host;
    const doc = host.document;
    this.body = el(doc, 'div', 'plugin-market');
    this.bar = el(doc, 'div', 'plugin-market-bar');
    this.controls = el(doc, 'div', 'plugin-market-filters');
    this.cards = el(doc, 'div', 'plugin-market-list');
    this.body.append(this.bar, this.controls, this.cards);
  }

  /** Shows the dialog and starts a forced check; resolves when it closes. */
  async open(): Promise<void> {
    const doc = this.host.document;
    const head = el(doc, 'div', 'plugin-market-head');
    this.head = head;
    this.unsubscribe = this.host.market.onChange(() => void this.redraw());
    const onResize = () => void this.redraw();
    doc.defaultView?.addEventListener('resize', onResize);
    const closed = modal({
      title: pairText('插件市场', 'Plugin market'), className: 'plugin-market-modal', body: this.body, headerExtra: head,
      onOpen: () => {
        void this.redraw();
        void this.host.market.check({ force: true, quiet: false });
      },
    }, doc);
    await closed;
    doc.defaultView?.removeEventListener('resize', onResize);
    this.unsubscribe?.();
  }

  private head: HTMLElement | null = null;

  private drawHead(): void {
    const doc = this.host.document;
    const { market } = this.host;
    if (!this.head) return;
    const parts: HTMLElement[] = [el(doc, 'span', 'plugin-market-title', pairText('插件商店', 'Plugin store'))];
    if (this.host.installFromFolder) {
      parts.push(iconButton(doc, 'folder-open', pairText('从本地文件夹安装', 'Install from a local folder'), 'plugin-market-folder', () => this.host.installFromFolder!()));
    }
    if (this.host.installFromRepo) {
      parts.push(iconButton(doc, 'git-branch', pairText('从 GitHub 仓库安装', 'Install from a GitHub repository'), 'plugin-market-repo', () => this.host.installFromRepo!()));
    }
    if (this.host.useAnotherFolder) {
      parts.push(iconButton(doc, 'folder-cog', pairText('使用其他插件目录', 'Use another plugin folder'), 'plugin-market-plugin-folder', () => this.host.useAnotherFolder!()));
    }
    const check = button(doc, market.checking ? pairText('检查中…', 'Checking…') : pairText('检查更新', 'Check for updates'), 'plugin-market-check',
      () => void market.check({ force: true, quiet: false }));
    check.disabled = market.checking || market.updatingAll;
    parts.push(check);
    if (market.candidates.length) {
      parts.push(button(doc, pairText(`全部更新 (${market.candidates.length})`, `Update all (${market.candidates.length})`), 'plugin-market-update-all',
        () => void market.updateAll()));
    }
    this.head.replaceChildren(...parts);
  }

  private entries(): PluginIndexEntry[] {
    return this.host.market.entries();
  }

  private localName(entry: PluginIndexEntry): string {
    const language = uiLanguage();
    return entry.nameI18n?.[language] ?? entry.nameI18n?.en ?? entry.name;
  }

  private localDescription(entry: PluginIndexEntry): string {
    const language = uiLanguage();
    return entry.descriptionI18n?.[language] ?? entry.descriptionI18n?.en ?? entry.description;
  }

  /** The entries the filters let through, sorted, at most `MARKET_LIMIT`. */
  visible(): PluginIndexEntry[] {
    const ids = new Set(this.installed.map((r) => r.id));
    const query = this.search.trim().toLowerCase();
    const list = this.entries().filter((entry) => {
      if (this.category !== 'all' && entryCategory(entry) !== this.category) return false;
      if (this.status === 'installed' && !ids.has(entry.id)) return false;
      if (this.status === 'not-installed' && ids.has(entry.id)) return false;
      if (!query) return true;
      return [this.localName(entry), entry.name, entry.id, this.localDescription(entry), entry.description, entry.author, entry.repo].join(' ').toLowerCase().includes(query);
    });
    return sortEntries(list, this.sort, Date.now(), (e) => this.localName(e)).slice(0, MARKET_LIMIT);
  }

  viewMode(): MarketView {
    return this.view ?? defaultMarketView(this.host.document);
  }

  async redraw(): Promise<void> {
    this.installed = (await this.host.market.deps.manager()?.list().catch(() => [])) ?? [];
    this.drawHead();
    this.drawBar();
    this.drawControls();
    this.drawCards();
  }

  private drawBar(): void {
    const doc = this.host.document;
    this.bar.replaceChildren(
      el(doc, 'span', 'plugin-market-all', pairText('全部插件', 'All plugins')),
      el(doc, 'span', 'plugin-market-count', String(this.entries().length)),
      el(doc, 'span', 'plugin-market-status', this.host.market.status),
    );
  }

  private drawControls(): void {
    const doc = this.host.document;
    const chips = el(doc, 'div', 'plugin-market-categories');
    chips.setAttribute('role', 'group');
    chips.setAttribute('aria-label', pairText('插件分类', 'Plugin categories'));
    const present = new Set(this.entries().map((e) => entryCategory(e)));
    const chip = (value: PluginCategory | 'all', label: string) => {
      const b = button(doc, label, `plugin-market-chip${this.category === value ? ' active' : ''}`, () => {
        this.category = value;
        this.drawControls();
        this.drawCards();
      });
      b.dataset.category = value;
      return b;
    };
    chips.append(chip('all', pairText('全部', 'All')), ...PLUGIN_CATEGORIES.filter((c) => present.has(c)).map((c) => chip(c, categoryLabel(c))));
    const status = el(doc, 'select', 'plugin-market-status-filter');
    for (const [value, zh, en] of [['all', '全部状态', 'All'], ['not-installed', '未安装', 'Not installed'], ['installed', '已安装', 'Installed']] as const) {
      const option = el(doc, 'option', undefined, pairText(zh, en));
      option.value = value;
      option.selected = this.status === value;
      status.append(option);
    }
    status.addEventListener('change', () => {
      this.status = status.value as typeof this.status;
      this.drawCards();
    });
    const search = el(doc, 'input', 'plugin-market-search');
    search.type = 'search';
    search.value = this.search;
    search.placeholder = pairText('搜索插件', 'Search plugins');
    search.addEventListener('input', () => {
      this.search = search.value;
      this.drawCards();
    });
    const sort = el(doc, 'select', 'plugin-market-sort');
    for (const [value, zh, en] of SORT_LABELS) {
      const option = el(doc, 'option', undefined, pairText(zh, en));
      option.value = value;
      option.selected = this.sort === value;
      if (value === 'trending') option.title = pairText('按近期安装量与更新时间估算', 'Estimated from recent installs and update time');
      sort.append(option);
    }
    sort.addEventListener('change', () => {
      this.sort = sort.value as MarketSort;
      this.drawCards();
    });
    const view = viewToggle(doc, this.viewMode(), (next) => {
      this.view = next;
      this.drawControls();
      this.drawCards();
    });
    this.controls.replaceChildren(chips, status, search, sort, view);
  }

  private emptyText(): string {
    const { market } = this.host;
    if (!market.loadedOnce && !this.entries().length) {
      return market.checking ? pairText('正在读取插件商店…', 'Loading plugin store…') : pairText('还没有读取到插件索引。', 'The plugin index has not loaded yet.');
    }
    if (!this.entries().length) return pairText('插件索引为空或暂时不可用。稍后点「检查更新」重试。', 'The plugin index is empty or unavailable. Try “Check for updates” later.');
    if (this.status === 'installed') return pairText('还没有已安装的插件。', 'No installed plugins yet.');
    if (this.status === 'not-installed') return pairText('所有插件都已安装。', 'All plugins are installed.');
    return pairText('没有匹配的插件。', 'No matching plugins.');
  }

  private drawCards(): void {
    const doc = this.host.document;
    const list = this.visible();
    this.cards.className = `plugin-market-list plugin-market-${this.viewMode()}`;
    if (!list.length) {
      this.cards.replaceChildren(el(doc, 'p', 'plugin-market-empty', this.emptyText()));
      return;
    }
    this.cards.replaceChildren(...list.map((entry) => this.card(entry)));
  }

  private card(entry: PluginIndexEntry): HTMLElement {
    const doc = this.host.document;
    const { market } = this.host;
    const record = this.installed.find((r) => r.id === entry.id);
    const name = record ? pluginDisplayName(record.manifest, uiLanguage()) : this.localName(entry);
    const card = el(doc, 'div', 'plugin-market-card');
    card.dataset.id = entry.id;
    const title = el(doc, 'div', 'plugin-market-card-title');
    title.append(el(doc, 'span', 'plugin-icon', (name.charAt(0) || '?').toUpperCase()), el(doc, 'strong', undefined, name),
      el(doc, 'span', 'plugin-market-repo-badge', entry.repo));
    if (entry.version) title.append(el(doc, 'span', 'plugin-version', `v${entry.version}`));
    const installs = installCount(entry);
    if (installs > 0) {
      const count = el(doc, 'span', 'plugin-market-installs', `↓${installs}`);
      count.title = pairText('市场安装量', 'Market installs');
      title.append(count);
    }
    const readme = iconButton(doc, 'book-open', pairText('插件介绍', 'Plugin readme'), 'plugin-readme',
      () => openReadmeDialog(doc, name, () => this.host.fetchReadme(entry.repo, entry.commit || entry.tag)));
    const link = el(doc, 'a', 'plugin-market-link', pairText('仓库', 'Repo'));
    link.href = `${this.host.codeHost}${entry.repo}`;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.title = pairText('打开仓库', 'Open repository');
    title.append(readme, link);
    const meta = [entry.author, entry.stars ? `★ ${entry.stars}` : '', entry.pushedAt ? pairText(`更新于 ${entry.pushedAt.slice(0, 10)}`, `Updated ${entry.pushedAt.slice(0, 10)}`) : '']
      .filter(Boolean).join(' · ');
    const description = record?.manifest.description ?? this.localDescription(entry);
    const desc = el(doc, 'p', 'plugin-market-description', description);
    desc.title = description || entry.id;
    card.append(title, el(doc, 'div', 'plugin-market-meta', meta), desc);
    if (entry.changelog) card.append(releaseNotes(doc, entry.changelog));
    const actions = el(doc, 'div', 'plugin-market-actions');
    const progress = market.progress.get(entry.id);
    const candidate = market.candidateFor(entry.id);
    let main: HTMLButtonElement;
    if (progress !== undefined) {
      main = button(doc, `${record ? pairText('更新中', 'Updating') : pairText('安装中', 'Installing')} ${Math.round(progress * 100)}%`, 'plugin-market-install', () => {});
      main.disabled = true;
    } else if (candidate) {
      main = button(doc, pairText('更新', 'Update'), 'plugin-market-install', () => void this.update(entry.id, name));
    } else if (record) {
      main = button(doc, pairText('已安装', 'Installed'), 'plugin-market-install', () => {});
      main.disabled = true;
    } else {
      main = button(doc, pairText('安装', 'Install'), 'plugin-market-install primary', () => void this.install(entry, name));
    }
    actions.append(main);
    card.append(actions);
    return card;
  }

  private async install(entry: PluginIndexEntry, name: string): Promise<void> {
    try {
      await this.host.market.install(entry);
      this.host.toast(`${pairText('已安装：', 'Installed: ')}${name}`, { kind: 'success' });
      this.host.changed?.();
    } catch (error) {
      const text = messageOf(error);
      if (text.startsWith('安装失败：')) this.host.toast(text, { kind: 'error', timeout: 9_000 });
      else this.host.downloadFailed(text);
    }
    await this.redraw();
  }

  private async update(id: string, name: string): Promise<void> {
    const result = await this.host.market.updateOne(id);
    if (!result) return;
    if ('record' in result) {
      const version = String(result.record.manifest.version ?? '');
      this.host.toast(pairText(`已更新 ${name} 到 v${version}`, `Updated ${name} to v${version}`), { kind: 'success', timeout: 2_600 });
      this.host.changed?.();
    } else {
      this.host.toast(this.host.market.status || result.error, { kind: 'error', timeout: 6_000 });
    }
  }
}
