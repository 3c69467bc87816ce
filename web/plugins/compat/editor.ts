// The editor as plugins see it: 0-based lines and `{line, ch}` positions over the
// program's CodeMirror view.
import { EditorSelection, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

export interface EditorPosition { line: number; ch: number }
export interface EditorRange { from: EditorPosition; to: EditorPosition }
export interface EditorSelectionRange { anchor: EditorPosition; head: EditorPosition }

export class Editor {
  constructor(private readonly viewOf: () => EditorView | null = () => null) {}

  get cm(): EditorView | null {
    return this.viewOf();
  }

  private doc(): Text | null {
    return this.viewOf()?.state.doc ?? null;
  }

  private dispatch(spec: Parameters<EditorView['dispatch']>[0]): void {
    this.viewOf()?.dispatch(spec);
  }

  posToOffset(pos: EditorPosition): number {
    const doc = this.doc();
    if (!doc) return 0;
    const lineNo = Math.max(1, Math.min(doc.lines, Math.floor(pos.line) + 1));
    const line = doc.line(lineNo);
    return line.from + Math.max(0, Math.min(line.length, Math.floor(pos.ch)));
  }

  offsetToPos(offset: number): EditorPosition {
    const doc = this.doc();
    if (!doc) return { line: 0, ch: 0 };
    const line = doc.lineAt(Math.max(0, Math.min(doc.length, offset)));
    return { line: line.number - 1, ch: Math.max(0, Math.min(doc.length, offset)) - line.from };
  }

  getValue(): string {
    return this.doc()?.toString() ?? '';
  }

  setValue(text: string): void {
    const doc = this.doc();
    if (!doc) return;
    this.dispatch({ changes: { from: 0, to: doc.length, insert: text }, selection: { anchor: 0 } });
  }

  /** The text of the 0-based line `n`, "" out of range. */
  getLine(n: number): string {
    const doc = this.doc();
    if (!doc || !Number.isInteger(n) || n < 0 || n >= doc.lines) return '';
    return doc.line(n + 1).text;
  }

  setLine(n: number, text: string): void {
    const doc = this.doc();
    if (!doc || n < 0 || n >= doc.lines) return;
    const line = doc.line(n + 1);
    this.dispatch({ changes: { from: line.from, to: line.to, insert: text } });
  }

  lineCount(): number {
    return this.doc()?.lines ?? 0;
  }

  lastLine(): number {
    return Math.max(0, this.lineCount() - 1);
  }

  getCursor(which: 'from' | 'to' | 'head' | 'anchor' = 'head'): EditorPosition {
    const range = this.viewOf()?.state.selection.main;
    if (!range) return { line: 0, ch: 0 };
    const offset = which === 'from' ? range.from : which === 'to' ? range.to : which === 'anchor' ? range.anchor : range.head;
    return this.offsetToPos(offset);
  }

  setCursor(pos: EditorPosition | number, ch?: number): void {
    const p = typeof pos === 'number' ? { line: pos, ch: ch ?? 0 } : pos;
    this.dispatch({ selection: { anchor: this.posToOffset(p) } });
  }

  getSelection(): string {
    const view = this.viewOf();
    if (!view) return '';
    const range = view.state.selection.main;
    return view.state.sliceDoc(range.from, range.to);
  }

  replaceSelection(text: string): void {
    const view = this.viewOf();
    if (view) view.dispatch(view.state.replaceSelection(text));
  }

  getRange(from: EditorPosition, to: EditorPosition): string {
    const view = this.viewOf();
    if (!view) return '';
    const a = this.posToOffset(from);
    const b = this.posToOffset(to);
    return view.state.sliceDoc(Math.min(a, b), Math.max(a, b));
  }

  replaceRange(text: string, from: EditorPosition, to: EditorPosition = from): void {
    const a = this.posToOffset(from);
    const b = this.posToOffset(to);
    this.dispatch({ changes: { from: Math.min(a, b), to: Math.max(a, b), insert: text } });
  }

  setSelection(anchor: EditorPosition, head: EditorPosition = anchor): void {
    this.dispatch({ selection: { anchor: this.posToOffset(anchor), head: this.posToOffset(head) } });
  }

  setSelections(ranges: EditorSelectionRange[], main = 0): void {
    if (ranges.length === 0) return;
    const list = ranges.map((r) => EditorSelection.range(this.posToOffset(r.anchor), this.posToOffset(r.head ?? r.anchor)));
    this.dispatch({ selection: EditorSelection.create(list, Math.min(main, list.length - 1)) });
  }

  listSelections(): EditorSelectionRange[] {
    const view = this.viewOf();
    if (!view) return [];
    return view.state.selection.ranges.map((r) => ({ anchor: this.offsetToPos(r.anchor), head: this.offsetToPos(r.head) }));
  }

  somethingSelected(): boolean {
    return this.viewOf()?.state.selection.ranges.some((r) => !r.empty) ?? false;
  }

  transaction(tx: { changes?: { from: EditorPosition; to?: EditorPosition; text: string }[]; selection?: { from: EditorPosition; to?: EditorPosition } }): void {
    const changes = (tx.changes ?? []).map((c) => ({ from: this.posToOffset(c.from), to: this.posToOffset(c.to ?? c.from), insert: c.text }));
    const selection = tx.selection ? { anchor: this.posToOffset(tx.selection.from), head: this.posToOffset(tx.selection.to ?? tx.selection.from) } : undefined;
    this.dispatch({ changes, ...(selection ? { selection } : {}) });
  }

  hasFocus(): boolean {
    return this.viewOf()?.hasFocus ?? false;
  }

  focus(): void {
    this.viewOf()?.focus();
  }

  blur(): void {
    this.viewOf()?.contentDOM.blur();
  }

  refresh(): void {
    this.viewOf()?.requestMeasure();
  }

  scrollIntoView(range: EditorRange, center = false): void {
    const view = this.viewOf();
    if (!view) return;
    view.dispatch({ effects: EditorView.scrollIntoView(this.posToOffset(range.from), { y: center ? 'center' : 'nearest' }) });
  }

  getScrollInfo(): { top: number; left: number } {
    const dom = this.viewOf()?.scrollDOM;
    return { top: dom?.scrollTop ?? 0, left: dom?.scrollLeft ?? 0 };
  }

  scrollTo(x?: number | null, y?: number | null): void {
    const dom = this.viewOf()?.scrollDOM;
    if (!dom) return;
    if (typeof x === 'number') dom.scrollLeft = x;
    if (typeof y === 'number') dom.scrollTop = y;
  }

  getDoc(): this {
    return this;
  }

  undo(): void {}
  redo(): void {}
  exec(): void {}
}
