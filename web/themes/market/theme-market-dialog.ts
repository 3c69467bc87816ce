// The theme market dialog: the merged theme entries of the loaded indexes with search and
// sort as a list (with release notes) or as cards, install and update with progress, and the
// theme update check.
import { pairText } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { messageOf } from '../../plugins';
import { installCount, mergedThemes, sortEntries, type MarketSort, type PluginIndex, type ThemeIndexEntry } from '../../plugins';
import { themePreview } from './theme-preview';
import { marketThemeId, marketThemeName, type ThemeUpdate } from './theme-market';
import { defaultMarketView, el, releaseNotes, viewToggle, type MarketView } from '../../plugins';

/** A theme's files could not be downloaded (or did not match their digests). */
export class ThemeDownloadError extends Error {}

export interface ThemeMarketHost {
  document: Document;
  /** Loads the indexes (forced from the check button). */
  loadIndexes(force: boolean): Promise<{ indexes: PluginIndex[]; offline: boolean }>;
  installedIds(): Promise<Set<string>>;
  updates(indexes: PluginIndex[]): Promise<ThemeUpdate[]>;
  /** Installs or updates an entry; answers whether it was an update. */
  install(entry: ThemeIndexEntry, onProgress: (value: number) => void): Promise<{ updated: boolean }>;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  codeHost: string;
  /** A download that failed: the toast that offers another download source. */
  downloadFailed?(message: string): void;
  /** Where an entry's preview picture can be loaded from. */
  previewAddresses?(entry: ThemeIndexEntry): string[];
}

const SORTS: [MarketSort, string, string][] = [
  ['recommended', '推荐', 'Recommended'], ['installs', '安装量', 'Installs'], ['updated', '最近更新', 'Recently updated'],
  ['stars', 'Star 数', 'Stars'], ['name', '名称', 'Name'],
];

export class ThemeMarketDialog {
  readonly body: HTMLElement;
  private readonly host: ThemeMarketHost;
  private indexes: PluginIndex[] = [];
  private installed = new Set<string>();
  private updates: ThemeUpdate[] = [];
  private readonly progress = new Map<string, number>();
  private search = '';
  private sort: MarketSort = 'recommended';
  private status = '';
  private readonly list: HTMLElement;
  private readonly statusLine: HTMLElement;
  private readonly controls: HTMLElement;
  private view: MarketView | null = null;

  constructor(host: ThemeMarketHost) {
    this.host = host;
    const doc = host.document;
    this.body = el(doc, 'div', 'theme-market');
    const controls = el(doc, 'div', 'plugin-market-filters');
    this.controls = controls;
    const search = el(doc, 'input', 'plugin-market-search');
    search.type = 'search';
    search.placeholder = pairText('搜索主题', 'Search themes');
    search.addEventListener('input', () => {
      this.search = search.value;
      this.draw();
    });
    const sort = el(doc, 'select', 'plugin-market-sort');
    for (const [value, zh, en] of SORTS) {
      const option = el(doc, 'option', undefined, pairText(zh, en));
      option.value = value;
      sort.append(option);
    }
    sort.addEventListener('change', () => {
      this.sort = sort.value as MarketSort;
      this.draw();
    });
    const check = el(doc, 'button', 'theme-market-check', pairText('检查主题更新', 'Check theme updates'));
    check.type = 'button';
    check.addEventListener('click', () => void this.check(true));
    this.statusLine = el(doc, 'div', 'plugin-market-status');
    controls.append(search, sort, check, this.viewButton());
    this.list = el(doc, 'div', 'plugin-market-list plugin-market-cards');
    this.body.append(controls, this.statusLine, this.list);
  }

  async open(): Promise<void> {
    const closed = modal({ title: pairText('主题市场', 'Theme market'), className: 'plugin-market-modal theme-market-modal', body: this.body }, this.host.document);
    void this.check(false);
    await closed;
  }

  /** Reloads the indexes; forced from the button, which also reports the number of updates. */
  async check(force: boolean): Promise<void> {
    if (force) {
      this.status = pairText('正在检查主题更新…', 'Checking theme updates…');
      this.draw();
    }
    const { indexes, offline } = await this.host.loadIndexes(force);
    this.indexes = indexes;
    this.installed = await this.host.installedIds();
    this.updates = await this.host.updates(indexes);
    if (force) {
      this.status = offline ? pairText('当前离线，无法检查主题更新', 'Offline — cannot check theme updates')
        : this.updates.length ? pairText(`${this.updates.length} 个主题可更新`, `${this.updates.length} theme update(s) available`)
          : pairText('主题已是最新', 'Themes are up to date');
    }
    this.draw();
  }

  entries(): ThemeIndexEntry[] {
    const query = this.search.trim().toLowerCase();
    const all = mergedThemes(this.indexes).filter((e) => !query
      || [e.name ?? '', e.id, e.description ?? '', e.author ?? '', e.repo].join(' ').toLowerCase().includes(query));
    return sortEntries(all, this.sort, Date.now(), (e) => e.name ?? e.id).slice(0, 60);
  }

  /** The view chosen in this dialog, else a list in a narrow window and cards otherwise. */
  viewMode(): MarketView {
    return this.view ?? defaultMarketView(this.host.document);
  }

  private viewButton(): HTMLButtonElement {
    return viewToggle(this.host.document, this.viewMode(), (next) => {
      this.view = next;
      this.controls.querySelector('.plugin-market-view')?.replaceWith(this.viewButton());
      this.draw();
    });
  }

  draw(): void {
    const doc = this.host.document;
    this.statusLine.textContent = this.status;
    this.list.className = `plugin-market-list plugin-market-${this.viewMode()}`;
    const list = this.entries();
    if (!list.length) {
      const empty = mergedThemes(this.indexes).length === 0
        ? pairText('主题索引为空或暂时不可用。稍后点「检查主题更新」重试。', 'The theme index is empty or unavailable. Try “Check theme updates” later.')
        : pairText('没有匹配的主题。', 'No matching themes.');
      this.list.replaceChildren(el(doc, 'p', 'plugin-market-empty', empty));
      return;
    }
    this.list.replaceChildren(...list.map((entry) => this.card(entry)));
  }

  private card(entry: ThemeIndexEntry): HTMLElement {
    const doc = this.host.document;
    const card = el(doc, 'div', 'plugin-market-card theme-market-card');
    card.dataset.id = entry.id;
    const name = marketThemeName(entry.id);
    const id = name ? marketThemeId(name) : '';
    const modes = (entry.modes ?? []).map((m) => (m === 'dark' ? pairText('暗', 'Dark') : pairText('亮', 'Light'))).join(' / ');
    const title = el(doc, 'div', 'plugin-market-card-title');
    title.append(el(doc, 'strong', undefined, entry.name ?? entry.id), el(doc, 'span', 'plugin-version', `v${entry.version}`));
    if (modes) title.append(el(doc, 'span', 'plugin-market-repo-badge', modes));
    const installs = installCount(entry);
    if (installs > 0) title.append(el(doc, 'span', 'plugin-market-installs', `↓${installs}`));
    const meta = [entry.author ?? '', entry.stars ? `★ ${entry.stars}` : '', entry.pushedAt ? pairText(`更新于 ${entry.pushedAt.slice(0, 10)}`, `Updated ${entry.pushedAt.slice(0, 10)}`) : '']
      .filter(Boolean).join(' · ');
    const update = this.updates.find((u) => u.id === id);
    if (update) title.append(el(doc, 'span', 'plugin-latest', `→ v${update.latest}`));
    const description = el(doc, 'p', 'plugin-market-description', entry.description ?? '');
    description.title = entry.description || entry.id;
    const body = el(doc, 'div', 'theme-market-card-body');
    body.append(title, el(doc, 'div', 'plugin-market-meta', meta), description);
    if (entry.changelog && this.viewMode() === 'list') body.append(releaseNotes(doc, entry.changelog));
    card.append(themePreview(doc, entry, this.host.previewAddresses?.(entry) ?? []), body);
    const link = el(doc, 'a', 'plugin-market-link', pairText('仓库', 'Repo'));
    link.href = `${this.host.codeHost}${entry.repo}`;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    const button = el(doc, 'button', 'plugin-market-install');
    button.type = 'button';
    const progress = this.progress.get(entry.id);
    const isInstalled = this.installed.has(id);
    if (progress !== undefined) {
      button.textContent = `${isInstalled ? pairText('更新中', 'Updating') : pairText('安装中', 'Installing')} ${Math.round(progress * 100)}%`;
      button.disabled = true;
    } else if (update) {
      button.textContent = pairText('更新', 'Update');
    } else if (isInstalled) {
      button.textContent = pairText('已安装', 'Installed');
      button.disabled = true;
    } else {
      button.textContent = pairText('安装', 'Install');
      button.classList.add('primary');
    }
    button.addEventListener('click', () => void this.install(entry));
    const actions = el(doc, 'div', 'plugin-market-actions');
    actions.append(link, button);
    card.append(actions);
    return card;
  }

  private async install(entry: ThemeIndexEntry): Promise<void> {
    if (this.progress.has(entry.id)) return;
    this.progress.set(entry.id, 0);
    this.draw();
    try {
      const { updated } = await this.host.install(entry, (value) => {
        this.progress.set(entry.id, value);
        this.draw();
      });
      this.host.toast(updated ? pairText(`已更新主题到 v${entry.version}`, `Theme updated to v${entry.version}`)
        : pairText(`已安装主题：${entry.name ?? entry.id}`, `Theme installed: ${entry.name ?? entry.id}`), { kind: 'success' });
    } catch (error) {
      if (error instanceof ThemeDownloadError && this.host.downloadFailed) this.host.downloadFailed(error.message);
      else this.host.toast(messageOf(error), { kind: 'error', timeout: 8_000 });
    } finally {
      this.progress.delete(entry.id);
      this.installed = await this.host.installedIds();
      this.updates = await this.host.updates(this.indexes);
      this.draw();
    }
  }
}
