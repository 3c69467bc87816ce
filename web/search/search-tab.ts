// The sidebar's search tab: the query field with its modes, the filter chips, the summary and
// the result groups, the keys of the field, and the remembered state of each workspace.

import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';
import { patternErrorText } from './query';
import { runSearch, type ResultGroup, type SearchHit, type SearchOutcome, type SearchSource } from './run';
import { emptyState, loadState, saveState, type SearchState } from './tab-state';
import './search.css';
import { el } from '../ui/dom';

export const SEARCH_DELAY = 250;
export const HITS_SHOWN = 3;
export const GROUPS_PAGE = 40;
const SELECTION_LIMIT = 200;
const TAGS_LISTED = 60;
const FOLDERS_LISTED = 80;

export interface SearchTabHost {
  document: Document;
  storage: Storage | null;
  /** The current workspace's id, or null without one. */
  workspaceId(): string | null;
  /** What a search reads, for the current workspace. */
  source(): SearchSource | null;
  /** Tags with their note counts. */
  tags(): { tag: string; count: number }[];
  /** Folder paths of the workspace. */
  folders(): string[];
  /** Opens a result: a note by path (or an untitled document by key), at a hit when given. */
  open(group: ResultGroup, hit: SearchHit | null, newTab: boolean): void;
  openMenu(items: MenuItem[], at: { x: number; y: number }): void;
  copyText(text: string): void;
}

/** What the replace row adds to the tab; the tab works without it. */
export interface SearchTabExtension {
  /** The replace row is open: no boolean queries, and hits show their replacement. */
  replaceOpen(): boolean;
  /** Adds controls to a result group's header. */
  decorateGroup?(group: ResultGroup, header: HTMLElement): void;
  /** The replacement shown after a hit's struck text, or null to show the hit plainly. */
  replacementOf?(hit: SearchHit): string | null;
  /** Whether the hit lies in an excluded area and is not listed. */
  hidesHit?(hit: SearchHit, group: ResultGroup): boolean;
  /** A search drew its results. */
  searched?(): void;
}

const t = (key: string, fallback: string, values: Record<string, string | number> = {}) =>
  Object.entries(values).reduce((text, [k, v]) => text.replaceAll(`{${k}}`, String(v)), uiText(key, fallback));

export class SearchTab {
  readonly element: HTMLElement;
  readonly input: HTMLInputElement;
  readonly modeBar: HTMLElement;
  readonly chips: HTMLElement;
  readonly extraRow: HTMLElement;
  readonly summary: HTMLElement;
  readonly results: HTMLElement;
  state: SearchState = emptyState();
  groups: ResultGroup[] = [];
  /** Every note the last search's filters let through. */
  candidatePaths: string[] = [];
  extension: SearchTabExtension | null = null;
  private readonly modeButtons: Record<'case' | 'word' | 'regex', HTMLButtonElement>;
  private workspaceId: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private seq = 0;
  private shownGroups = GROUPS_PAGE;
  private readonly expanded = new Set<string>();
  private selected = -1;
  private truncated = false;
  private limited: { shown: number; total: number } | null = null;
  /** The next search lifts the caps (the user asked to see every file). */
  private showAll = false;
  private stopWaitingForIndex: (() => void) | null = null;
  /** Settles when the latest search has drawn its outcome. */
  settled: Promise<void> = Promise.resolve();

  constructor(private readonly host: SearchTabHost) {
    const doc = host.document;
    this.element = el(doc, 'section', 'search-panel');
    const field = el(doc, 'div', 'search-field');
    this.input = doc.createElement('input');
    this.input.type = 'search';
    this.input.className = 'search-input';
    this.input.placeholder = uiText('search.placeholder', 'Search notes');
    this.input.setAttribute('aria-label', this.input.placeholder);
    this.modeBar = el(doc, 'div', 'search-modes');
    this.modeButtons = {
      case: this.modeButton('Aa', uiText('search.searchCase', 'Match case'), 'case'),
      word: this.modeButton('ab', uiText('search.searchWord', 'Whole word'), 'word'),
      regex: this.modeButton('.*', uiText('search.searchRegex', 'Regular expression'), 'regex'),
    };
    field.append(this.input, this.modeBar);
    this.extraRow = el(doc, 'div', 'search-extra');
    this.chips = el(doc, 'div', 'search-chips');
    this.summary = el(doc, 'div', 'search-summary');
    this.summary.hidden = true;
    this.results = el(doc, 'div', 'search-results');
    this.results.setAttribute('role', 'listbox');
    this.element.append(field, this.extraRow, this.chips, this.summary, this.results);
    this.bind();
    this.renderChips();
  }

  private modeButton(label: string, title: string, mode: 'case' | 'word' | 'regex'): HTMLButtonElement {
    const button = el(this.host.document, 'button', 'search-mode', label) as HTMLButtonElement;
    button.type = 'button';
    button.title = title;
    button.dataset.mode = mode;
    button.setAttribute('aria-pressed', 'false');
    button.addEventListener('click', () => {
      this.state[mode] = !this.state[mode];
      this.syncModes();
      this.search();
    });
    this.modeBar.append(button);
    return button;
  }

  private syncModes(): void {
    for (const mode of ['case', 'word', 'regex'] as const) {
      this.modeButtons[mode].classList.toggle('is-on', this.state[mode]);
      this.modeButtons[mode].setAttribute('aria-pressed', String(this.state[mode]));
    }
  }

  private bind(): void {
    this.input.addEventListener('input', () => {
      this.state.q = this.input.value;
      this.scheduleSearch();
    });
    this.input.addEventListener('keydown', (event) => this.onKey(event));
    this.results.addEventListener('click', (event) => {
      const row = (event.target as Element | null)?.closest<HTMLElement>('[data-row]');
      if (row) this.openRow(row, event.ctrlKey || event.metaKey);
    });
  }

  // ---- workspace and state ----

  /** Follows the current workspace: its remembered query and filters come back. */
  setWorkspace(id: string | null): void {
    if (id === this.workspaceId) return;
    this.workspaceId = id;
    this.restoreSearchState();
  }

  restoreSearchState(): void {
    this.state = this.workspaceId ? loadState(this.host.storage, this.workspaceId) : emptyState();
    this.input.value = this.state.q;
    this.syncModes();
    this.renderChips();
    this.clearResults();
  }

  saveSearchState(): void {
    if (this.workspaceId) saveState(this.host.storage, this.workspaceId, this.state);
  }

  /** Focuses the field; a short selection goes into an empty query. */
  focusSearch(selection = ''): void {
    if (!this.input.value && selection && selection.length < SELECTION_LIMIT && !selection.includes('\n')) {
      this.input.value = selection;
      this.state.q = selection;
      this.search();
    }
    this.input.focus();
    this.input.select();
  }

  // ---- searching ----

  scheduleSearch(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => { this.timer = null; this.search(); }, SEARCH_DELAY);
  }

  /** Runs the search now; a newer one abandons this one. */
  search(options: { all?: boolean } = {}): Promise<void> {
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    const seq = ++this.seq;
    this.showAll = options.all === true;
    this.saveSearchState();
    const source = this.host.source();
    const run = async (): Promise<void> => {
      if (!source) { this.clearResults(); return; }
      const filtered = !!(this.state.tag || this.state.folder || this.state.recent);
      if (!this.state.q.trim() && !filtered) { this.clearResults(); return; }
      this.showSummary([t('search.searching', 'Searching…')]);
      let outcome: SearchOutcome | null;
      try {
        outcome = await runSearch({
          query: this.state.q,
          modes: { caseSensitive: this.state.case, wholeWord: this.state.word, regex: this.state.regex },
          tag: this.state.tag,
          folder: this.state.folder,
          recent: this.state.recent,
          replaceOpen: this.extension?.replaceOpen() ?? false,
          all: this.showAll,
        }, source, () => seq === this.seq);
      } catch (error) {
        console.warn('[search]', error);
        outcome = { kind: 'results', groups: [], truncated: false, read: 0, paths: [] };
      }
      if (!outcome || seq !== this.seq) return;
      this.show(outcome);
      this.stopWaitingForIndex?.();
      this.stopWaitingForIndex = null;
      // An answer given before the index was ready is asked again once it is.
      if (outcome.kind === 'results' && outcome.provisional) {
        this.stopWaitingForIndex = source.index.onPostingsReady(() => {
          this.stopWaitingForIndex?.();
          this.stopWaitingForIndex = null;
          if (seq === this.seq) void this.search();
        });
      }
      this.extension?.searched?.();
    };
    this.settled = run();
    return this.settled;
  }

  private clearResults(): void {
    this.groups = [];
    this.candidatePaths = [];
    this.results.replaceChildren();
    this.summary.hidden = true;
    this.selected = -1;
  }

  private show(outcome: SearchOutcome): void {
    this.selected = -1;
    this.expanded.clear();
    this.shownGroups = GROUPS_PAGE;
    if (outcome.kind === 'cleared') { this.clearResults(); return; }
    if (outcome.kind === 'error') {
      const { key, fallback } = patternErrorText(outcome.error);
      this.groups = [];
      this.results.replaceChildren(el(this.host.document, 'div', 'search-error', uiText(key, fallback)));
      this.summary.hidden = true;
      return;
    }
    this.groups = outcome.groups;
    this.truncated = outcome.truncated;
    this.limited = outcome.limited ?? null;
    this.candidatePaths = outcome.paths;
    this.render();
  }

  /** Draws the summary and the shown groups again (after a page of groups or a toggle). */
  render(): void {
    const doc = this.host.document;
    if (!this.groups.length) {
      this.summary.hidden = true;
      this.results.replaceChildren(el(doc, 'div', 'search-empty', uiText('search.noResults', 'No matches')));
      return;
    }
    const hits = this.groups.reduce((n, g) => n + this.visibleHits(g).length, 0);
    const parts = [t('search.summaryFiles', '{n} files', { n: this.groups.length }), t('search.summaryHits', '{n} matches', { n: hits })];
    if (this.limited) parts.push(t('search.limited', 'Showing {shown} of {n} files', { shown: this.limited.shown, n: this.limited.total }));
    else if (this.truncated) parts.push(uiText('search.truncated', 'Showing the first 200 files'));
    this.showSummary(parts, true);
    if (this.limited || this.truncated) {
      const all = el(doc, 'button', 'search-show-all', uiText('search.showAll', 'Show all'));
      all.addEventListener('click', () => void this.search({ all: true }));
      this.summary.append(all);
    }
    const frag = doc.createDocumentFragment();
    for (const group of this.groups.slice(0, this.shownGroups)) frag.append(this.groupElement(group));
    if (this.groups.length > this.shownGroups) {
      const more = el(doc, 'button', 'search-more', t('search.moreFiles', 'Show more files ({n})', { n: `${this.shownGroups}/${this.groups.length}` }));
      more.addEventListener('click', () => { this.shownGroups += GROUPS_PAGE; this.render(); });
      frag.append(more);
    }
    this.results.replaceChildren(frag);
    this.markSelected();
  }

  private showSummary(parts: string[], withCopy = false): void {
    const doc = this.host.document;
    this.summary.hidden = false;
    this.summary.replaceChildren(el(doc, 'span', 'search-summary-text', parts.join(' · ')));
    if (!withCopy) return;
    const copy = el(doc, 'button', 'search-copy', uiText('search.copyLinks', 'Copy search results as links'));
    copy.addEventListener('click', () => this.host.copyText(this.linksText()));
    this.summary.append(copy);
  }

  /** The result notes as a list of wiki links. */
  linksText(): string {
    return this.groups.filter((g) => g.path).map((g) => `- [[${g.path!.replace(/\.md$/i, '')}]]`).join('\n');
  }

  private visibleHits(group: ResultGroup): SearchHit[] {
    const ext = this.extension;
    return ext?.hidesHit ? group.hits.filter((h) => !ext.hidesHit!(h, group)) : group.hits;
  }

  private groupElement(group: ResultGroup): HTMLElement {
    const doc = this.host.document;
    const box = el(doc, 'div', 'search-group');
    box.dataset.key = group.key;
    const header = el(doc, 'div', 'search-group-head');
    header.dataset.row = 'group';
    header.dataset.key = group.key;
    header.append(el(doc, 'span', 'search-group-name', group.display));
    if (group.nameHit) header.append(el(doc, 'span', 'search-badge', uiText('search.nameHit', 'File name')));
    else if (group.titleHit) header.append(el(doc, 'span', 'search-badge', uiText('search.titleHit', 'Title')));
    const hits = this.visibleHits(group);
    if (hits.length) header.append(el(doc, 'span', 'search-count', String(hits.length)));
    const folder = group.path === null ? uiText('search.unsaved', 'Unsaved') : group.folder;
    if (folder) header.append(el(doc, 'span', 'search-folder', folder));
    box.append(header);
    this.extension?.decorateGroup?.(group, header);
    const open = this.expanded.has(group.key);
    hits.slice(0, open ? hits.length : HITS_SHOWN).forEach((hit) => box.append(this.hitElement(group, hit, group.hits.indexOf(hit))));
    if (hits.length > HITS_SHOWN) {
      const toggle = el(doc, 'button', 'search-expand',
        open ? uiText('search.collapseHits', 'Collapse') : t('search.expandHits', 'Show all {n} matches', { n: hits.length }));
      toggle.addEventListener('click', () => {
        if (open) this.expanded.delete(group.key); else this.expanded.add(group.key);
        this.render();
      });
      box.append(toggle);
    }
    return box;
  }

  private hitElement(group: ResultGroup, hit: SearchHit, index: number): HTMLElement {
    const doc = this.host.document;
    const row = el(doc, 'div', 'search-hit');
    row.dataset.row = 'hit';
    row.dataset.key = group.key;
    row.dataset.index = String(index);
    row.title = t('search.line', 'Line {n}', { n: hit.line });
    const length = hit.to - hit.from;
    const before = Math.max(3, Math.min(8, 13 - length));
    const start = Math.max(0, hit.from - before);
    if (start > 0) row.append('…');
    row.append(hit.text.slice(start, hit.from));
    const match = el(doc, 'mark', 'search-match', hit.text.slice(hit.from, hit.to));
    row.append(match);
    const replacement = this.extension?.replacementOf?.(hit);
    if (replacement !== null && replacement !== undefined) {
      match.classList.add('is-replaced');
      row.append(el(doc, 'ins', 'search-replacement', replacement));
    }
    row.append(hit.text.slice(hit.to, hit.to + 80));
    return row;
  }

  // ---- rows and keys ----

  private rows(): HTMLElement[] {
    return [...this.results.querySelectorAll<HTMLElement>('[data-row]')];
  }

  private markSelected(): void {
    this.rows().forEach((row, i) => row.classList.toggle('is-selected', i === this.selected));
  }

  private openRow(row: HTMLElement, newTab: boolean): void {
    const group = this.groups.find((g) => g.key === row.dataset.key);
    if (!group) return;
    const hit = row.dataset.row === 'hit' ? group.hits[Number(row.dataset.index)] ?? null : null;
    this.host.open(group, hit, newTab);
  }

  private onKey(event: KeyboardEvent): void {
    if (event.isComposing || event.keyCode === 229) return;
    const rows = this.rows();
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (!rows.length) return;
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      this.selected = this.selected < 0 ? (step > 0 ? 0 : rows.length - 1) : (this.selected + step + rows.length) % rows.length;
      this.markSelected();
      rows[this.selected]!.scrollIntoView?.({ block: 'nearest' });
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (this.timer || !rows.length) { void this.search(); return; }
      this.openRow(rows[Math.max(0, this.selected)]!, event.ctrlKey || event.metaKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (this.input.value) {
        this.input.value = '';
        this.state.q = '';
        void this.search();
      } else {
        this.clearResults();
      }
    }
  }

  // ---- filter chips ----

  renderChips(): void {
    const doc = this.host.document;
    const chip = (name: 'tag' | 'folder' | 'recent', label: string, value: string, items: () => MenuItem[]) => {
      const button = el(doc, 'button', `search-chip${value ? ' is-active' : ''}`, value ? `${label}: ${value}` : label) as HTMLButtonElement;
      button.type = 'button';
      button.dataset.chip = name;
      button.addEventListener('click', () => {
        const box = button.getBoundingClientRect();
        this.host.openMenu(items(), { x: box.left, y: box.bottom });
      });
      if (!value) return [button];
      const clear = el(doc, 'button', 'search-chip-clear', '×') as HTMLButtonElement;
      clear.type = 'button';
      clear.title = uiText('search.clearFilter', 'Clear filter');
      clear.addEventListener('click', () => this.setFilter(name, name === 'recent' ? 0 : ''));
      return [button, clear];
    };
    const recentLabel = this.state.recent === 7 ? pairText('最近 7 天', 'Last 7 days') : this.state.recent === 30 ? pairText('最近 30 天', 'Last 30 days') : '';
    this.chips.replaceChildren(
      ...chip('tag', uiText('search.filterTag', 'Tag'), this.state.tag ? `#${this.state.tag}` : '', () => this.tagItems()),
      ...chip('folder', uiText('search.filterFolder', 'Folder'), this.state.folder, () => this.folderItems()),
      ...chip('recent', uiText('search.filterRecent', 'Recent'), recentLabel, () => [
        { label: pairText('最近 7 天', 'Last 7 days'), run: () => this.setFilter('recent', 7) },
        { label: pairText('最近 30 天', 'Last 30 days'), run: () => this.setFilter('recent', 30) },
        { label: pairText('不限时间', 'Any time'), run: () => this.setFilter('recent', 0) },
      ]),
    );
  }

  private tagItems(): MenuItem[] {
    const tags = [...this.host.tags()].sort((a, b) => b.count - a.count || a.tag.localeCompare(b.tag)).slice(0, TAGS_LISTED);
    if (!tags.length) return [{ label: uiText('search.noTags', 'No tags in this workspace yet'), disabled: true }];
    return tags.map(({ tag, count }) => ({ label: `#${tag}`, trailing: String(count), run: () => this.setFilter('tag', tag) }));
  }

  private folderItems(): MenuItem[] {
    const folders = [...this.host.folders()].sort().slice(0, FOLDERS_LISTED);
    if (!folders.length) return [{ label: uiText('search.noFolders', 'This workspace has no folders'), disabled: true }];
    return folders.map((folder) => ({ label: folder, run: () => this.setFilter('folder', folder) }));
  }

  setFilter(name: 'tag' | 'folder' | 'recent', value: string | number): void {
    if (name === 'recent') this.state.recent = value === 7 || value === 30 ? value : 0;
    else this.state[name] = String(value);
    this.renderChips();
    void this.search();
  }
}

