// The editor pane of the work area: one MarkdownEditor that shows one document at a time.
// It captures where the reader stands (cursor, scroll offset and the line at the top edge)
// and brings that back by the line, not just the pixel offset, so a position survives
// re-wrapped lines and images that load late.
import type { EditorState } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import type { ScrollAnchor } from '../documents';
import type { EditorCallbacks, EditorHost } from '../editor';
import type { EditorSettings } from '../editor';
import { MarkdownEditor, type EditorConfig } from '../editor';

/** How close (px) a restored anchor line must come to its stored offset. */
export const ANCHOR_TOLERANCE_PX = 2;
const ANCHOR_FRAMES = 5;

export interface PanePosition {
  cursorPos: number;
  scrollTop: number;
  /** Absent when no line could be measured (a hidden page): the old anchor stays. */
  scrollAnchor?: ScrollAnchor;
}

export interface PaneEvents {
  /** The document or the selection changed, or the pane scrolled. */
  onMove(): void;
  onChange(update?: ViewUpdate): void;
  /** The inline title was edited and committed (Enter or leaving the field). */
  onTitle?(title: string): void;
  /** The pasteTidy preference. */
  pasteTidy?(): boolean;
  /** Files and tree items dropped or pasted onto the editor. */
  drops?(): Pick<EditorCallbacks, 'onFiles' | 'onItemDrop'>;
}

export interface InlineTitle {
  title: string;
  /** "Last edited · …", or "". */
  meta: string;
}

function frame(win: Window | null): Promise<void> {
  return new Promise((resolve) => {
    if (win && typeof win.requestAnimationFrame === 'function') win.requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });
}

export class EditorPane {
  readonly element: HTMLElement;
  readonly editor: MarkdownEditor;
  private restoreRun = 0;
  private readonly titleBox: HTMLElement;
  private readonly titleField: HTMLElement;
  private readonly titleMeta: HTMLElement;
  private shownTitle: InlineTitle | null = null;

  constructor(parent: HTMLElement, host: EditorHost, events: PaneEvents, settings?: Partial<EditorSettings>, config?: EditorConfig) {
    const doc = parent.ownerDocument;
    this.element = doc.createElement('div');
    this.element.className = 'editor-pane';
    parent.append(this.element);
    this.titleBox = doc.createElement('div');
    this.titleBox.className = 'inline-title';
    this.titleBox.hidden = true;
    this.titleField = doc.createElement('div');
    this.titleField.className = 'inline-title-text';
    this.titleField.contentEditable = 'true';
    this.titleField.spellcheck = false;
    this.titleField.setAttribute('role', 'textbox');
    this.titleMeta = doc.createElement('div');
    this.titleMeta.className = 'inline-title-meta';
    this.titleBox.append(this.titleField, this.titleMeta);
    this.element.append(this.titleBox);
    this.installTitleKeys(events);
    const callbacks: EditorCallbacks = {
      onChange: (_view, update) => events.onChange(update),
      onSelection: () => events.onMove(),
      onShortcut: (name) => host.runShortcut?.(name) ?? false,
      pasteTidy: () => events.pasteTidy?.() ?? true,
      onFiles: (view, files, position, kind) => events.drops?.().onFiles?.(view, files, position, kind) ?? false,
      onItemDrop: (view, item, position) => events.drops?.().onItemDrop?.(view, item, position) ?? false,
    };
    this.editor = new MarkdownEditor(this.element, host, callbacks, settings, config);
    this.editor.view.scrollDOM.addEventListener('scroll', () => events.onMove(), { passive: true });
  }

  private installTitleKeys(events: PaneEvents): void {
    const field = this.titleField;
    const commit = () => {
      const typed = (field.textContent ?? '').replace(/\s+/g, ' ');
      if (this.shownTitle && typed.trim() !== this.shownTitle.title) events.onTitle?.(typed);
    };
    field.addEventListener('keydown', (event) => {
      if (event.isComposing) return;
      if (event.key === 'Enter' || event.key === 'ArrowDown') {
        event.preventDefault();
        commit();
        this.editor.focus();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        this.resetTitle();
        this.editor.focus();
      }
    });
    field.addEventListener('blur', commit);
  }

  /** Shows the title above the text, or hides it; redraws only what changed. */
  setInlineTitle(title: InlineTitle | null): void {
    const same = title && this.shownTitle && title.title === this.shownTitle.title && title.meta === this.shownTitle.meta;
    this.element.classList.toggle('has-inline-title', title !== null);
    this.titleBox.hidden = title === null;
    if (same) return;
    this.shownTitle = title;
    if (!title) return;
    if (this.titleField.ownerDocument.activeElement !== this.titleField) this.titleField.textContent = title.title;
    this.titleMeta.textContent = title.meta;
    this.titleMeta.hidden = !title.meta;
  }

  /** Draws the remembered title again (a rename that failed). */
  resetTitle(): void {
    if (this.shownTitle) this.titleField.textContent = this.shownTitle.title;
  }

  get view(): EditorView {
    return this.editor.view;
  }

  /** A state for a text, with the cursor clamped into it. */
  createState(text: string, cursor: number | undefined): EditorState {
    const at = Math.max(0, Math.min(text.length, cursor ?? 0));
    return this.editor.createState(text, { anchor: at });
  }

  show(state: EditorState): void {
    this.restoreRun++;
    this.editor.setState(state);
  }

  setVisible(visible: boolean): void {
    this.element.hidden = !visible;
  }

  /** Where the reader stands now. */
  capture(hidden: boolean): PanePosition {
    const view = this.view;
    const scrollTop = view.scrollDOM.scrollTop;
    const position: PanePosition = { cursorPos: view.state.selection.main.head, scrollTop };
    if (scrollTop <= 0) {
      position.scrollAnchor = { pos: 0, offset: 0, x: 0 };
      return position;
    }
    if (hidden) return position;
    const top = view.scrollDOM.getBoundingClientRect().top;
    const height = top + 1 - view.documentTop;
    if (height < 0 || height > view.contentHeight) return position;
    const block = view.lineBlockAtHeight(height);
    position.scrollAnchor = { pos: block.from, offset: block.top + view.documentTop - top, x: 0 };
    return position;
  }

  /**
   * Scrolls to the stored offset at once, then, with an anchor, brings the anchor line to its
   * stored distance from the top: measured again each frame (at most five) until within 2 px.
   */
  async restore(position: { scrollTop?: number; scrollAnchor?: ScrollAnchor }): Promise<boolean> {
    const run = ++this.restoreRun;
    const view = this.view;
    const win = view.dom.ownerDocument.defaultView;
    // A note without a remembered place starts at its top, not at the previous note's offset.
    view.scrollDOM.scrollTop = position.scrollTop ?? 0;
    const anchor = position.scrollAnchor;
    if (!anchor) return true;
    const pos = Math.min(anchor.pos, view.state.doc.length);
    await frame(win);
    await frame(win);
    if (run !== this.restoreRun) return false;
    if (position.scrollTop === undefined) view.dispatch({ effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    for (let i = 0; i < ANCHOR_FRAMES; i++) {
      const top = view.scrollDOM.getBoundingClientRect().top;
      const lineTop = view.lineBlockAt(pos).top + view.documentTop - top;
      const off = lineTop - anchor.offset;
      if (Math.abs(off) <= ANCHOR_TOLERANCE_PX) return true;
      view.scrollDOM.scrollTop += off;
      await frame(win);
      if (run !== this.restoreRun) return false;
    }
    return false;
  }

  /** The effect that scrolls a position's line to the top, with a margin. */
  scrollToTop(pos: number, margin: number) {
    return EditorView.scrollIntoView(pos, { y: 'start', yMargin: margin });
  }

  setReadOnly(on: boolean): void {
    this.editor.setReadOnly(on);
  }

  focus(): void {
    this.editor.focus();
  }

  destroy(): void {
    this.editor.destroy();
    this.element.remove();
  }
}
