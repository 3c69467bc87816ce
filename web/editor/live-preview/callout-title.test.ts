import { afterEach, describe, expect, it } from 'vitest';
import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { markdownSupport } from '../core/markdown-language';
import { parsedToEnd } from './test-support';
import { livePreview } from './plugin';
import { calloutTitleEditField } from './reveal';
import { commitCalloutTitle } from './widgets';

describe('committing a callout title', () => {
  const state = (doc: string) => EditorState.create({ doc });
  const apply = (doc: string, title: string, move: 'none' | 'down' | 'up') => {
    const s = state(doc);
    const spec = commitCalloutTitle(s, doc.indexOf('[!'), title, move);
    if (!spec) return null;
    const next = s.update(spec).state;
    return { text: next.doc.toString(), head: next.selection.main.head };
  };

  it.each([
    // doc, title, move, text after, where the cursor is (| in the text after, or unmoved)
    ['> [!tip]- Old\n> body', 'New *title*', 'none', '> [!tip]- New *title*\n> body', null],
    ['> [!tip] Old\n> body', '  ', 'none', '> [!tip]\n> body', null],
    ['> [!note]+\n> > body', 'T', 'down', '> [!note]+ T\n> > |body', '|'],
    ['intro\n> [!note] Old', 'New', 'down', 'intro\n> [!note] New\n> |', '|'],
    ['intro\n> [!note] Old\n> b', 'New', 'up', 'intro|\n> [!note] New\n> b', '|'],
    ['> [!note] Same\n> b', 'Same', 'down', '> [!note] Same\n> |b', '|'],
  ])('%j with %j (%s)', (doc, title, move, after, cursor) => {
    const result = apply(doc, title, move as 'none' | 'down' | 'up')!;
    expect(result.text).toBe(after.replace('|', ''));
    if (cursor) expect(result.head).toBe(after.indexOf('|'));
  });

  it('changes nothing for an unchanged title that stays', () => {
    expect(apply('> [!note] Same\n> b', 'Same', 'none')).toBeNull();
  });
});

describe('the callout title editor', () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    document.body.replaceChildren();
  });

  const mount = (doc: string) => {
    const parent = document.body.appendChild(document.createElement('div'));
    const s = EditorState.create({ doc, extensions: [markdownSupport(), livePreview(), editorHostFacet.of({})] });
    ensureSyntaxTree(s, s.doc.length, 5000);
    view = parsedToEnd(() => new EditorView({ parent, state: s.update({}).state }));
    return view;
  };
  const key = (target: Element, k: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

  it('opens an input from the label, writes the typed title on Enter and moves into the body', () => {
    const v = mount('intro\n\n> [!tip] Old title\n> body\n');
    const label = v.contentDOM.querySelector<HTMLElement>('.md-alert-text-label')!;
    expect(label.textContent).toBe('Old title');
    parsedToEnd(() => label.click());
    const input = v.contentDOM.querySelector<HTMLInputElement>('.md-alert-title-input')!;
    expect(input).not.toBeNull();
    expect(input.value).toBe('Old title');
    expect(input.placeholder).toBe('Tip');
    expect(v.state.field(calloutTitleEditField)).toBe(v.state.doc.line(3).from);
    input.value = 'New title';
    parsedToEnd(() => key(input, 'Enter'));
    expect(v.state.doc.toString()).toBe('intro\n\n> [!tip] New title\n> body\n');
    expect(v.state.selection.main.head).toBe(v.state.doc.line(4).from + 2);
    expect(v.state.field(calloutTitleEditField)).toBeNull();
  });

  it('keeps the title on Escape', () => {
    const v = mount('intro\n\n> [!tip] Old\n> body\n');
    parsedToEnd(() => v.contentDOM.querySelector<HTMLElement>('.md-alert-text-label')!.click());
    const input = v.contentDOM.querySelector<HTMLInputElement>('.md-alert-title-input')!;
    input.value = 'Changed';
    parsedToEnd(() => key(input, 'Escape'));
    expect(v.state.doc.toString()).toBe('intro\n\n> [!tip] Old\n> body\n');
    expect(v.contentDOM.querySelector('.md-alert-title-input')).toBeNull();
    expect(v.contentDOM.querySelector('.md-alert-text-label')!.textContent).toBe('Old');
  });

  it('shows a title with Markdown rendered', async () => {
    const v = mount('intro\n\n> [!note] A **bold** word\n> body\n');
    await expect.poll(() => v.contentDOM.querySelector('.md-alert-text-label strong')?.textContent).toBe('bold');
  });
});
