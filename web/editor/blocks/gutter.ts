// The document line-number gutter. With skip-block-bodies only the first line
// of a block (code, math, front matter, table, HTML) and no blank line gets a
// number; each number sits level with its line's text below the line's top
// padding.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { EditorView, gutter, GutterMarker, ViewPlugin, type BlockInfo, type ViewUpdate } from '@codemirror/view';

class NumberMarker extends GutterMarker {
  constructor(readonly number: number) { super(); }

  override eq(other: NumberMarker): boolean {
    return other.number === this.number;
  }

  override toDOM(): Node {
    const span = document.createElement('span');
    span.className = 'cm-doc-line-number';
    span.dataset.line = String(this.number);
    span.textContent = String(this.number);
    return span;
  }
}

const bodyBlocks = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'FrontMatter', 'Table', 'HTMLBlock']);

/** Whether a line is numbered when block bodies are skipped. */
export function numberedLine(state: EditorState, lineNumber: number): boolean {
  const line = state.doc.line(lineNumber);
  if (!line.text.trim()) return false;
  for (let n = syntaxTree(state).resolveInner(line.from, 1); n; n = n.parent!) {
    if (bodyBlocks.has(n.name)) return state.doc.lineAt(n.from).number === lineNumber;
    if (!n.parent) break;
  }
  return true;
}

const spacer = new NumberMarker(9999);

/** Shifts each number down by its line's top padding. */
class PaddingShift {
  constructor(private readonly view: EditorView) {
    this.schedule();
  }

  update(update: ViewUpdate): void {
    if (update.docChanged || update.viewportChanged || update.geometryChanged) this.schedule();
  }

  private schedule(): void {
    this.view.requestMeasure({
      key: this,
      read: (view) => {
        const shifts = new Map<number, number>();
        for (const line of view.contentDOM.querySelectorAll<HTMLElement>(':scope > .cm-line')) {
          const pad = parseFloat(getComputedStyle(line).paddingTop) || 0;
          if (!pad) continue;
          try {
            shifts.set(view.state.doc.lineAt(view.posAtDOM(line)).number, pad);
          } catch { /* a line that left the view */ }
        }
        return shifts;
      },
      write: (shifts, view) => {
        for (const marker of view.dom.querySelectorAll<HTMLElement>('.cm-doc-lineNumbers .cm-doc-line-number')) {
          const pad = shifts.get(Number(marker.dataset.line)) ?? 0;
          marker.style.paddingTop = pad ? `${pad}px` : '';
        }
      },
    });
  }
}

/**
 * The gutter; `skipBlockBodies` true skips always, 'live' only while the
 * editor shows the live preview (class `md-live`).
 */
export function lineNumberGutter(options: { skipBlockBodies?: boolean | 'live' } = {}): Extension {
  return [
    gutter({
      class: 'cm-doc-lineNumbers',
      lineMarker(view: EditorView, line: BlockInfo) {
        const number = view.state.doc.lineAt(line.from).number;
        const skip = options.skipBlockBodies === 'live' ? view.dom.classList.contains('md-live') : !!options.skipBlockBodies;
        if (skip && !numberedLine(view.state, number)) return null;
        return new NumberMarker(number);
      },
      lineMarkerChange: (update) => update.docChanged || syntaxTree(update.startState) !== syntaxTree(update.state),
      initialSpacer: () => spacer,
    }),
    ViewPlugin.fromClass(PaddingShift),
  ];
}
