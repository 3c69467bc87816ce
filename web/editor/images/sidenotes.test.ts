import { describe, expect, it } from 'vitest';
import { ChangeSet, EditorSelection, EditorState, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { collectSidenotes, inlineSidenoteEnd, sidenoteLayout, updateSidenotes } from './sidenotes';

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

  it('keeps the cards in step while typing, whether the edit touches sidenote syntax or not', () => {
    const create = (doc: string) => new EditorView({
      state: EditorState.create({ doc, selection: EditorSelection.single(0), extensions: [markdownSupport(), sidenoteLayout()] }),
      parent: document.body,
    });
    const shown = (view: EditorView) => view.contentDOM.textContent;
    const view = create('intro\ntext^[side] more [^mn-1]\n\n[^mn-1]: margin');
    // Each edit leaves the view as a fresh one on the same text shows it.
    const edits: [number, number, string][] = [
      [0, 0, 'plain '], // plain text before the notes moves them
      [-1, -1, ' tail'], // plain text in a margin footnote's definition changes its card
      [0, 0, 'x ^[new] '], // a new note
      [0, 9, ''],
      [5, 5, '\n'], // a line break
      [8, 8, 'word'],
    ];
    for (const [from, to, insert] of edits) {
      const at = (n: number) => (n < 0 ? view.state.doc.length : n);
      view.dispatch({ changes: { from: at(from), to: at(to), insert }, selection: EditorSelection.single(0) });
      const fresh = create(view.state.doc.toString());
      expect(shown(view)).toBe(shown(fresh));
      fresh.destroy();
    }
    expect([...view.dom.querySelectorAll('.md-sidenote-margin .md-sidenote-body')].map((c) => c.textContent)).toEqual(['side', 'margin tail']);
    view.destroy();
  });

  it('updates the sidenotes after random edits as a new scan finds them', () => {
    // A small generator (xorshift) keeps failures repeatable.
    let seed = 0x2545f491;
    const random = (n: number) => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return (seed >>> 0) % n;
    };
    const pieces = ['word ', '^[note]', '^[a [b] c]', '\\^[x]', '[^mn-1]', '[^n-r]', '[^mn-1]: def', '\n[^n-r]: right\n',
      '<span class="sidenote">s</span>', '<span class="sidenote margin-note left">m</span>', '`code ^[x]`', '`', '```\n',
      '\n', '\n\n', '[', ']', '^', ':', 'x'];
    const piece = () => pieces[random(pieces.length)];
    for (let round = 0; round < 60; round++) {
      let doc = Text.of(Array.from({ length: 12 }, piece).join('').split('\n'));
      let items = collectSidenotes(doc.toString());
      for (let step = 0; step < 40; step++) {
        const specs = Array.from({ length: 1 + random(2) }, () => {
          const from = random(doc.length + 1);
          const to = Math.min(doc.length, from + (random(3) ? 0 : random(8)));
          return { from, to, insert: random(3) ? 'x' : piece() };
        }).sort((a, b) => a.from - b.from).filter((c, i, all) => i === 0 || c.from > all[i - 1].to);
        const changes = ChangeSet.of(specs, doc.length);
        const next = changes.apply(doc);
        const updated = updateSidenotes(items, doc, next, changes);
        const scanned = collectSidenotes(next.toString());
        expect(updated, `${JSON.stringify(doc.toString())} with ${JSON.stringify(specs)}`).toEqual(scanned);
        doc = next;
        items = updated;
      }
    }
  });
});

