// The find panel at the top of the editor: search and replace fields, the
// match count, and the case / whole-word / regular-expression chips. A regular
// expression is applied only after the safe compiler accepted it.

import {
  closeSearchPanel, findNext, findPrevious, getSearchQuery, openSearchPanel, replaceAll, replaceNext,
  SearchQuery, selectMatches, setSearchQuery,
} from '@codemirror/search';
import type { Command, EditorView, Panel, ViewUpdate } from '@codemirror/view';
import { uiText } from '../../i18n/texts';
import { compileUserRegExp, isTooComplex } from '../../search';
import { icon } from '../../ui/icons';
import { countLabel, countMatches } from './count';
import './find.css';

export interface FindPanelOptions {
  /** The effective key of a registry command, for button titles. */
  keyOf?(id: string): string | undefined;
}

type Option = 'caseSensitive' | 'wholeWord' | 'regexp';

interface QueryFields {
  search: string;
  replace: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  regexp: boolean;
}

const panels = new WeakMap<EditorView, FindPanel>();

/** Why a query cannot be applied, or null when it can. */
export function queryProblem(fields: QueryFields): string | null {
  if (!fields.regexp || !fields.search) return null;
  const result = compileUserRegExp(fields.search, fields.caseSensitive ? 'u' : 'ui');
  if (!result.error) return null;
  return isTooComplex(result.error) ? uiText('search.regexTooComplex', 'Regular expression too complex') : uiText('search.invalidRegex', 'Invalid regular expression');
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, attrs: Record<string, string> = {}): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  return node;
}

function withKey(title: string, key: string | undefined): string {
  return key ? `${title} (${key})` : title;
}

export class FindPanel implements Panel {
  readonly dom: HTMLElement;
  readonly top = true;
  readonly searchField: HTMLInputElement;
  readonly replaceField: HTMLInputElement;
  readonly countElement: HTMLElement;
  readonly replaceRow: HTMLElement;
  private readonly replaceChip: HTMLButtonElement;
  private readonly chips: Record<Option, HTMLButtonElement>;
  private fields: QueryFields;
  private problem: string | null = null;

  constructor(private readonly view: EditorView, options: FindPanelOptions = {}) {
    const query = getSearchQuery(view.state);
    this.fields = { search: query.search, replace: query.replace, caseSensitive: query.caseSensitive, wholeWord: query.wholeWord, regexp: query.regexp };
    const button = (className: string, label: string, title: string, run: () => void): HTMLButtonElement => {
      const node = element('button', className, { type: 'button', title, 'aria-label': title });
      node.textContent = label;
      node.addEventListener('mousedown', (event) => event.preventDefault());
      node.addEventListener('click', run);
      return node;
    };
    const field = (className: string, placeholder: string, label: string): HTMLInputElement => {
      const input = element('input', className, {
        type: 'search', placeholder, 'aria-label': label, autocapitalize: 'off', autocomplete: 'off', autocorrect: 'off', spellcheck: 'false',
      });
      input.addEventListener('input', () => this.commit());
      return input;
    };

    this.searchField = field('velk-search-field', uiText('search.findPlaceholder', 'Find'), uiText('search.find', 'Find'));
    this.searchField.setAttribute('main-field', 'true');
    this.countElement = element('span', 'velk-search-count', { 'aria-live': 'polite' });
    this.countElement.textContent = '0/0';
    const previous = button('velk-search-previous', '↑', withKey(uiText('search.previous', 'Previous'), options.keyOf?.('edit.findPrevious') ?? 'Mod-Shift-g'), () => this.run(findPrevious));
    const next = button('velk-search-next', '↓', withKey(uiText('search.next', 'Next'), options.keyOf?.('edit.findNext') ?? 'Mod-g'), () => this.run(findNext));
    const close = button('velk-search-close', '×', uiText('search.closePanel', 'Close (Esc)'), () => this.close());
    const firstRow = element('div', 'velk-search-row');
    firstRow.append(icon('search'), this.searchField, this.countElement, previous, next, close);

    this.replaceField = field('velk-search-replace-field', uiText('search.replacePlaceholder', 'Replace with…'), uiText('search.replace', 'Replace'));
    this.replaceRow = element('div', 'velk-search-replace');
    this.replaceRow.hidden = true;
    const selectAll = button('velk-search-select', uiText('search.selectMatches', 'Select all'), uiText('search.selectAll', 'Select all matches'), () => this.run(selectMatches));
    this.replaceRow.append(
      this.replaceField,
      button('velk-search-replace-one', uiText('search.replaceOne', 'Replace'), uiText('search.replaceOne', 'Replace'), () => this.run(replaceNext)),
      button('velk-search-replace-all', uiText('search.replaceAll', 'Replace all'), uiText('search.replaceAll', 'Replace all'), () => this.run(replaceAll)),
      selectAll,
    );

    const optionsRow = element('div', 'velk-search-options');
    this.replaceChip = button('velk-search-chip', uiText('search.replace', 'Replace'), uiText('search.toggleReplace', 'Show replace'), () => this.showReplace(this.replaceRow.hidden));
    this.replaceChip.setAttribute('aria-expanded', 'false');
    const chip = (option: Option, label: string, title: string) => {
      const node = button('velk-search-chip', label, title, () => this.toggle(option));
      node.setAttribute('aria-pressed', 'false');
      return node;
    };
    this.chips = {
      caseSensitive: chip('caseSensitive', 'Aa', uiText('search.searchCase', 'Match case')),
      wholeWord: chip('wholeWord', 'W', uiText('search.searchWord', 'Whole word')),
      regexp: chip('regexp', '.*', uiText('search.searchRegex', 'Regular expression')),
    };
    optionsRow.append(this.replaceChip, this.chips.caseSensitive, this.chips.wholeWord, this.chips.regexp);

    this.dom = element('div', 'velk-search-panel');
    this.dom.append(firstRow, this.replaceRow, optionsRow);
    this.dom.addEventListener('keydown', (event) => this.onKey(event));
    this.fill();
    panels.set(view, this);
  }

  mount(): void {
    this.searchField.focus();
    this.searchField.select();
    this.refreshCount();
  }

  destroy(): void {
    if (panels.get(this.view) === this) panels.delete(this.view);
  }

  update(update: ViewUpdate): void {
    const fromElsewhere = update.transactions.some((tr) => tr.effects.some((effect) => effect.is(setSearchQuery)));
    if (fromElsewhere && !getSearchQuery(update.state).eq(this.toQuery(this.fields))) {
      const query = getSearchQuery(update.state);
      this.fields = { search: query.search, replace: query.replace, caseSensitive: query.caseSensitive, wholeWord: query.wholeWord, regexp: query.regexp };
      this.problem = null;
      this.fill();
    }
    if (fromElsewhere || update.docChanged || update.selectionSet) this.refreshCount();
  }

  /** Shows or hides the replace row; the focus follows to its field. */
  showReplace(show: boolean): void {
    this.replaceRow.hidden = !show;
    this.replaceChip.setAttribute('aria-expanded', String(show));
    this.replaceChip.classList.toggle('is-active', show);
    const target = show ? this.replaceField : this.searchField;
    target.focus();
    target.select();
  }

  /** Commits the fields' query when it changed and the safe compiler accepts it. */
  commit(): void {
    const fields = { ...this.fields, search: this.searchField.value, replace: this.replaceField.value };
    this.problem = queryProblem(fields);
    if (this.problem) {
      this.refreshCount();
      return;
    }
    this.fields = fields;
    const query = this.toQuery(fields);
    if (!query.eq(getSearchQuery(this.view.state))) this.view.dispatch({ effects: setSearchQuery.of(query) });
    else this.refreshCount();
  }

  private toggle(option: Option): void {
    const fields = { ...this.fields, search: this.searchField.value, replace: this.replaceField.value, [option]: !this.fields[option] };
    const problem = queryProblem(fields);
    if (problem) {
      this.problem = problem;
      this.refreshCount();
      return;
    }
    this.fields = fields;
    this.problem = null;
    this.fill();
    this.view.dispatch({ effects: setSearchQuery.of(this.toQuery(fields)) });
  }

  private toQuery(fields: QueryFields): SearchQuery {
    return new SearchQuery({ ...fields, literal: false });
  }

  private fill(): void {
    if (this.searchField.value !== this.fields.search) this.searchField.value = this.fields.search;
    if (this.replaceField.value !== this.fields.replace) this.replaceField.value = this.fields.replace;
    for (const [option, chip] of Object.entries(this.chips) as [Option, HTMLButtonElement][]) {
      chip.setAttribute('aria-pressed', String(this.fields[option]));
      chip.classList.toggle('is-active', this.fields[option]);
    }
  }

  private refreshCount(): void {
    if (this.problem) {
      this.countElement.textContent = this.problem;
      this.countElement.classList.add('is-empty');
      return;
    }
    const count = countMatches(this.view.state, getSearchQuery(this.view.state));
    this.countElement.textContent = countLabel(count);
    this.countElement.classList.toggle('is-empty', count.total === 0);
  }

  private run(command: Command): void {
    command(this.view);
    this.refreshCount();
  }

  private close(): void {
    closeSearchPanel(this.view);
  }

  private onKey(event: KeyboardEvent): void {
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    let handled = true;
    if (mod && !event.altKey && !event.shiftKey && key === 'h') this.showReplace(true);
    else if (mod && !event.altKey && !event.shiftKey && key === 'f') {
      this.searchField.focus();
      this.searchField.select();
    } else if (event.key === 'Escape') this.close();
    else if (event.key === 'Enter' && event.target === this.replaceField) this.run(replaceNext);
    else if (event.key === 'Enter' && event.target === this.searchField) this.run(event.shiftKey ? findPrevious : findNext);
    else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }
}

/** The panel drawn for `view` (for the editor's search extension). */
export function findPanel(options: FindPanelOptions = {}): (view: EditorView) => Panel {
  return (view) => new FindPanel(view, options);
}

/** Opens the find panel and shows its replace row. */
export const openReplacePanel: Command = (view) => {
  openSearchPanel(view);
  const panel = panels.get(view);
  if (!panel) return false;
  panel.showReplace(true);
  return true;
};
