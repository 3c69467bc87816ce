import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { collectSidenotes, inlineSidenoteEnd, sidenoteLayout } from './sidenotes';

describe('collecting sidenotes', () => {
  it('finds inline notes with nested brackets, spans and margin footnotes, numbering notes only', () => {
    const text = 'a^[one [x] two] b <span class="sidenote margin-note left">m</span> c[^mn-1] d[^n-r] e[^plain]\n`^[code]`\n\n[^mn-1]: margin text\n[^n-r]: right note\n[^plain]: p';
    const items = collectSidenotes(text);
    expect(items.map((i) => [i.source, i.kind, i.side, i.number, i.text])).toEqual([
      ['inline', 'note', 'none', 1, 'one [x] two'],
      ['html', 'margin', 'left', null, 'm'],
      ['footnote', 'margin', 'none', null, 'margin text'],
      ['footnote', 'note', 'right', 2, 'right note'],
    ]);
    expect(inlineSidenoteEnd('\\^[x]', 1)).toBe(-1);
    expect(inlineSidenoteEnd('^[a\nb]', 0)).toBe(-1);
  });

  it('shows a card in the margin and a numbered reference mark in the text', () => {
    const view = new EditorView({
      state: EditorState.create({ doc: 'text^[side] more', selection: EditorSelection.single(0), extensions: [markdownSupport(), sidenoteLayout()] }),
      parent: document.body,
    });
    expect(view.dom.querySelector('.md-sidenote-margin .md-sidenote-body')?.textContent).toBe('side');
    expect(view.dom.querySelector('.md-sidenote-ref')?.textContent).toBe('1');
    expect(view.dom.classList.contains('cm-has-sidenote')).toBe(true);
    view.destroy();
  });
});
