import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { getSearchQuery, openSearchPanel, search, SearchQuery, setSearchQuery } from '@codemirror/search';
import { EditorView } from '@codemirror/view';
import { countLabel, countMatches } from './count';
import { findPanel, openReplacePanel } from './panel';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) {
    view.destroy();
    view.dom.parentElement?.remove();
  }
});

function editor(doc: string, anchor = 0, head = anchor): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const state = EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: [search({ top: true, createPanel: findPanel() })] });
  const view = new EditorView({ parent, state });
  views.push(view);
  return view;
}

const q = (search: string, extra: Partial<ConstructorParameters<typeof SearchQuery>[0]> = {}) => new SearchQuery({ search, ...extra });
const panel = (view: EditorView) => view.dom.querySelector<HTMLElement>('.velk-search-panel')!;
const count = (view: EditorView) => panel(view).querySelector<HTMLElement>('.velk-search-count')!;
const field = (view: EditorView) => panel(view).querySelector<HTMLInputElement>('.velk-search-field')!;
function type(input: HTMLInputElement, text: string): void {
  input.value = text;
  input.dispatchEvent(new Event('input'));
}
const chip = (view: EditorView, label: string) => [...panel(view).querySelectorAll<HTMLButtonElement>('.velk-search-options button')].find((b) => b.textContent === label)!;

describe('countMatches', () => {
  const doc = 'cat Cat cat\ncatalog';
  it.each([
    ['no text', q(''), 0, '0/0'],
    ['no match', q('dog'), 0, '0/0'],
    ['selection on the third of four', q('cat'), 8, '3/4'],
    ['selection inside no match counts as the first', q('cat'), 3, '1/4'],
    ['case-sensitive', q('cat', { caseSensitive: true }), 0, '1/3'],
    ['whole word', q('cat', { wholeWord: true }), 0, '1/3'],
    ['regular expression', q('c.t\\b', { regexp: true }), 4, '2/3'],
  ])('%s', (_name, query, cursor, label) => {
    const state = EditorState.create({ doc, selection: EditorSelection.single(cursor) });
    expect(countLabel(countMatches(state, query))).toBe(label);
  });

  it('stops at the cap and shows "+" after the total', () => {
    const state = EditorState.create({ doc: 'a'.repeat(600), selection: EditorSelection.single(2, 3) });
    expect(countMatches(state, q('a'))).toEqual({ current: 3, total: 500, capped: true });
    expect(countLabel(countMatches(state, q('a')))).toBe('3/500+');
    expect(countLabel(countMatches(EditorState.create({ doc: 'a'.repeat(500) }), q('a')))).toBe('1/500');
  });
});

describe('find panel', () => {
  it('counts as the user types and follows the selection', () => {
    const view = editor('one two one two one');
    openSearchPanel(view);
    expect(count(view).textContent).toBe('0/0');
    expect(count(view).classList.contains('is-empty')).toBe(true);
    type(field(view), 'one');
    expect(getSearchQuery(view.state).search).toBe('one');
    expect(count(view).textContent).toBe('1/3');
    field(view).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    field(view).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(view.state.selection.main).toMatchObject({ from: 8, to: 11 });
    expect(count(view).textContent).toBe('2/3');
    field(view).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', shiftKey: true, bubbles: true }));
    expect(count(view).textContent).toBe('1/3');
    view.dispatch({ changes: { from: 0, insert: 'one ' } });
    expect(count(view).textContent).toBe('2/4');
  });

  it('refuses a dangerous or broken pattern and keeps the previous query', () => {
    const view = editor('aaa b');
    openSearchPanel(view);
    chip(view, '.*').click();
    type(field(view), 'a+');
    expect(count(view).textContent).toBe('1/1');
    type(field(view), '(a+)+$');
    expect(count(view).textContent).toMatch(/too complex|正则过于复杂/);
    expect(count(view).classList.contains('is-empty')).toBe(true);
    expect(getSearchQuery(view.state).search).toBe('a+');
    type(field(view), '(a');
    expect(count(view).textContent).toMatch(/Invalid regular expression|正则表达式无效/);
    expect(getSearchQuery(view.state).search).toBe('a+');
    type(field(view), 'b');
    expect(getSearchQuery(view.state).search).toBe('b');
    expect(count(view).textContent).toBe('1/1');
  });

  it('leaves the regular-expression chip off when the text is no valid pattern', () => {
    const view = editor('a(b');
    openSearchPanel(view);
    type(field(view), 'a(');
    expect(count(view).textContent).toBe('1/1');
    chip(view, '.*').click();
    expect(getSearchQuery(view.state).regexp).toBe(false);
    expect(chip(view, '.*').getAttribute('aria-pressed')).toBe('false');
    expect(count(view).classList.contains('is-empty')).toBe(true);
    chip(view, 'Aa').click();
    expect(getSearchQuery(view.state).caseSensitive).toBe(true);
    expect(chip(view, 'Aa').classList.contains('is-active')).toBe(true);
  });

  it('refills its fields from a query set elsewhere', () => {
    const view = editor('x y x');
    openSearchPanel(view);
    view.dispatch({ effects: setSearchQuery.of(q('x', { wholeWord: true })) });
    expect(field(view).value).toBe('x');
    expect(chip(view, 'W').getAttribute('aria-pressed')).toBe('true');
    expect(count(view).textContent).toBe('1/2');
  });

  it('replaces through the replace row and opens it for the replace command', () => {
    const view = editor('a-a-a');
    openReplacePanel(view);
    const row = panel(view).querySelector<HTMLElement>('.velk-search-replace')!;
    expect(row.hidden).toBe(false);
    const replace = row.querySelector<HTMLInputElement>('input')!;
    type(field(view), 'a');
    type(replace, 'b');
    // The first Enter selects the next match, the second replaces it.
    replace.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    replace.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(view.state.doc.toString()).toBe('b-a-a');
    row.querySelector<HTMLButtonElement>('.velk-search-replace-all')!.click();
    expect(view.state.doc.toString()).toBe('b-b-b');
    expect(count(view).textContent).toBe('0/0');
  });
});
