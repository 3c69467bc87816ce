// Pointer rules around blocks: clicks below tables and fenced blocks, clicks
// on code header and closing fence lines, double-clicks in code, the hover
// class of code headers and the scroll pin that keeps a clicked block still.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';

function enclosing(view: EditorView, pos: number, name: string): SyntaxNode | null {
  for (let n: SyntaxNode | null = syntaxTree(view.state).resolveInner(pos, 1); n; n = n.parent) if (n.name === name) return n;
  return null;
}

function lastBlockOfDocument(view: EditorView): SyntaxNode | null {
  const top = syntaxTree(view.state).topNode;
  const last = top.lastChild;
  return last && (last.name === 'Table' || last.name === 'FencedCode') ? last : null;
}

function appendLine(view: EditorView): void {
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end, insert: '\n' }, selection: { anchor: end + 1 }, userEvent: 'input', scrollIntoView: true });
  view.focus();
}

function outsideLines(event: MouseEvent, view: EditorView): boolean {
  const target = event.target as HTMLElement;
  return target === view.contentDOM || target === view.scrollDOM;
}

function tableBelow(view: EditorView, y: number): boolean {
  for (const table of view.contentDOM.querySelectorAll<HTMLElement>('.md-table, .md-table-widget')) {
    const rect = table.getBoundingClientRect();
    if (y >= rect.bottom - 6 && y <= rect.bottom + 6 || y >= rect.top - 6 && y <= rect.top) {
      const pos = view.posAtDOM(table);
      const node = enclosing(view, pos, 'Table');
      const endLine = view.state.doc.lineAt(node ? node.to : pos);
      if (endLine.number >= view.state.doc.lines) appendLine(view);
      else view.dispatch({ selection: { anchor: view.state.doc.line(endLine.number + 1).from }, userEvent: 'select' });
      view.focus();
      return true;
    }
  }
  return false;
}

function codeLineAt(view: EditorView, target: HTMLElement): { line: HTMLElement; pos: number } | null {
  const line = target.closest<HTMLElement>('.md-code-line');
  if (!line) return null;
  try {
    return { line, pos: view.posAtDOM(line) };
  } catch {
    return null;
  }
}

/** A display formula's delimiter line (`$$`, `\\[` or `\\]`), after any quote markers. */
export const mathDelimiterLineRe = /^[\s>]*(?:\$\$|\\\[|\\\])\s*$/;

function handleMouseDown(event: MouseEvent, view: EditorView): boolean {
  if (event.button !== 0) return false;
  const target = event.target as HTMLElement;
  if (outsideLines(event, view)) {
    if (tableBelow(view, event.clientY)) { event.preventDefault(); return true; }
    const last = lastBlockOfDocument(view);
    const endCoords = view.coordsAtPos(view.state.doc.length);
    if (last && endCoords && event.clientY >= endCoords.bottom && last.to >= view.state.doc.length - 0) {
      event.preventDefault();
      appendLine(view);
      return true;
    }
    return false;
  }
  if (target.closest('.md-code-lang, .md-code-lang-menu, input, button')) return false;
  const header = target.closest<HTMLElement>('.md-code-header-line');
  if (header) {
    event.preventDefault();
    const pos = view.posAtDOM(header);
    if (event.shiftKey) {
      const next = view.state.doc.lineAt(pos).to + 1;
      view.dispatch({ selection: EditorSelection.range(view.state.selection.main.anchor, Math.min(next, view.state.doc.length)), userEvent: 'select' });
    } else header.querySelector<HTMLInputElement>('.md-code-lang')?.focus();
    return true;
  }
  const code = codeLineAt(view, target);
  if (code && code.line.classList.contains('md-code-last')) {
    const node = enclosing(view, code.pos, 'FencedCode');
    const marks = node?.getChildren('CodeMark') ?? [];
    const closing = marks.length >= 2 ? view.state.doc.lineAt(marks[marks.length - 1].from) : null;
    if (node && closing && closing.from === code.pos && closing.number - 1 > view.state.doc.lineAt(node.from).number) {
      event.preventDefault();
      const end = view.state.doc.line(closing.number - 1).to;
      view.dispatch({
        selection: event.shiftKey ? EditorSelection.range(view.state.selection.main.anchor, end) : EditorSelection.cursor(end),
        userEvent: 'select',
      });
      view.focus();
      return true;
    }
  }
  if (target.closest('.md-math-source') && mathDelimiterLineRe.test(target.closest('.cm-line')?.textContent ?? '')) {
    event.preventDefault();
    return true;
  }
  if (code && event.detail === 2) {
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
    const word = view.state.wordAt(pos);
    if (word) {
      event.preventDefault();
      view.dispatch({ selection: EditorSelection.range(word.from, word.to), userEvent: 'select.pointer' });
      return true;
    }
  }
  return false;
}

/** Hovering a code line marks its block's header line. */
class CodeHover {
  private current: HTMLElement | null = null;

  constructor(private readonly view: EditorView) {
    view.contentDOM.addEventListener('mouseover', this.over);
    view.contentDOM.addEventListener('mouseleave', this.clear);
  }

  private readonly over = (event: MouseEvent) => {
    const line = (event.target as HTMLElement).closest<HTMLElement>('.md-code-line');
    let header: HTMLElement | null = null;
    if (line) {
      header = line;
      while (header && !header.classList.contains('md-code-first')) {
        const prev: Element | null = header.previousElementSibling;
        header = prev instanceof HTMLElement && prev.classList.contains('md-code-line') ? prev : null;
      }
    }
    if (header === this.current) return;
    this.clear();
    if (header?.classList.contains('md-code-header-line')) {
      header.classList.add('is-code-hover');
      this.current = header;
    }
  };

  private readonly clear = () => {
    this.current?.classList.remove('is-code-hover');
    this.current = null;
  };

  update(_update: ViewUpdate): void { /* hover follows the pointer only */ }

  destroy(): void {
    this.view.contentDOM.removeEventListener('mouseover', this.over);
    this.view.contentDOM.removeEventListener('mouseleave', this.clear);
  }
}

const pinTargets = '.md-code-line, .md-code-header, .md-table, .md-table-widget, .md-math-block, .md-diagram';

/** After a click in a block, keeps the clicked point where it was while the next change redraws the block. */
class ScrollPin {
  private pin: { pos: number; top: number } | null = null;

  constructor(private readonly view: EditorView) {
    view.contentDOM.addEventListener('mousedown', this.down, true);
  }

  private readonly down = (event: MouseEvent) => {
    const target = event.target as HTMLElement;
    if (!target.closest(pinTargets) || target.closest('.md-htmlblock-source, .md-math-source-toggle, .md-diagram-source')) return;
    const pos = this.view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
    const coords = this.view.coordsAtPos(pos);
    if (coords) this.pin = { pos, top: coords.top };
  };

  update(update: ViewUpdate): void {
    if (!this.pin || (!update.docChanged && !update.selectionSet)) return;
    const pin = this.pin;
    this.pin = null;
    const pos = update.changes.mapPos(pin.pos);
    let passes = 0;
    const measure = () => {
      this.view.requestMeasure({
        read: () => this.view.coordsAtPos(Math.min(pos, this.view.state.doc.length)),
        write: (coords) => {
          if (!coords) return;
          const drift = coords.top - pin.top;
          if (Math.abs(drift) >= 1 && Math.abs(drift) <= 200) this.view.scrollDOM.scrollTop += drift;
          if (++passes < 3 && Math.abs(drift) >= 1) measure();
        },
      });
    };
    measure();
  }

  destroy(): void {
    this.view.contentDOM.removeEventListener('mousedown', this.down, true);
  }
}

export function blockMouse(): Extension {
  return [
    EditorView.domEventHandlers({ mousedown: handleMouseDown }),
    ViewPlugin.fromClass(CodeHover),
    ViewPlugin.fromClass(ScrollPin),
  ];
}
