// The second editor pane: splitting and merging, which pane is focused, the second pane's
// tab bar and editor, keeping one document the same in both panes, moving tabs and text
// between panes, and the per-workspace layout record.
import type { EditorState } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import type { OpenDocument } from '../documents';
import { editorSettingsFromPreferences } from '../editor';
import { pairText } from '../i18n/texts';
import { applyStyleClasses, frontMatterClasses, styleClasses } from './css-classes';
import { placeholderIndex, splitDropZone } from './drop-zone';
import { createPaneTabBar, paneDocs } from './pane-tabs';
import { EditorPane } from './pane';
import {
  clampRatio,
  layoutToStore,
  MIN_SPLIT_WIDTH,
  orientationOf,
  parseSplitLayout,
  planRestore,
  SPLIT_LAYOUT_PREFIX,
  SPLIT_ORIENTATION_KEY,
  type SplitOrientation,
} from './split-layout';
import { isRemote, reconcileView, updateStoredState } from './split-sync';
import type { SplitMenuContext } from './tab-menu';
import type { TabBar } from './tabbar';
import { inlineTitleOf, renameNote } from './inline-title';
import type { Workbench } from './workbench';

const SYNC_MS = 8;
const SAVE_MS = 150;
const CLASS_MS = 250;
const TOAST_MS = 3000;
const WIDE_LINE = 'min(1100px, 90%)';

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface TextMove {
  from: number;
  to: number;
  text: string;
}

export class SplitPanes {
  enabled = false;
  orientation: SplitOrientation = 'horizontal';
  ratio = 0.5;
  activePane: 0 | 1 = 0;
  widthAuto = false;
  /** The active document of the second pane, and the one its editor holds. */
  secondActiveId: string | null = null;
  secondShownId: string | null = null;
  /** The attachment the second pane shows in the viewer in its editor's place. */
  secondAttachmentId: string | null = null;
  pane: EditorPane | null = null;
  bar: TabBar | null = null;
  private resizer: HTMLElement | null = null;
  private barHost: HTMLElement | null = null;
  private secondEdited = false;
  private syncTimer: ReturnType<typeof setTimeout> | null = null;
  private syncFrom: 0 | 1 | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private classTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly addedClasses: [Set<string>, Set<string>] = [new Set(), new Set()];
  private dropZone: HTMLElement | null = null;

  constructor(
    private readonly bench: Workbench,
    private readonly workArea: HTMLElement,
    private readonly tabStrip: HTMLElement | null,
    private readonly storage: Storage | null,
  ) {
    this.orientation = orientationOf(this.read(SPLIT_ORIENTATION_KEY));
    const win = workArea.ownerDocument.defaultView;
    win?.addEventListener('resize', () => {
      if (this.enabled && !this.roomToSplit()) this.merge();
      else this.placeBars();
    });
  }

  private read(key: string): string | null {
    try {
      return this.storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: string | null): void {
    try {
      if (value === null) this.storage?.removeItem(key);
      else this.storage?.setItem(key, value);
    } catch {
      // Storage refused: the layout is not kept.
    }
  }

  private get doc(): Document {
    return this.workArea.ownerDocument;
  }

  /** The window is wide enough and not a phone. */
  roomToSplit(): boolean {
    if (this.bench.host.isPhone) return false;
    const width = this.doc.defaultView?.innerWidth ?? 0;
    return width >= MIN_SPLIT_WIDTH;
  }

  canSplit(): boolean {
    return this.roomToSplit() && this.bench.doc !== null;
  }

  /** The first pane shows the document, in its editor or its attachment viewer. */
  private firstShows(doc: OpenDocument): boolean {
    return this.bench.shownId === doc.id || this.bench.attachmentShownId === doc.id;
  }

  private find(id: string | null): OpenDocument | null {
    return id ? (this.bench.docs.docs.find((d) => d.id === id) ?? null) : null;
  }

  menuContext(): SplitMenuContext {
    return {
      isSplit: this.enabled,
      canSplit: this.roomToSplit(),
      orientation: this.orientation,
      onlyInSecond: (doc) => (doc.panes ?? 1) === 2,
      setOrientation: (o) => this.setOrientation(o),
      merge: () => this.merge(),
      splitWith: (doc, o) => void this.splitWithDoc(doc, o, { duplicate: false }),
      moveToFirst: (doc) => void this.moveDocToPane(doc, 0),
      splitActive: () => void this.splitFromToolbar(this.orientation),
    };
  }

  // ---- the second pane ------------------------------------------------------------------

  private ensurePane(): EditorPane {
    if (this.pane) return this.pane;
    const bench = this.bench;
    this.pane = new EditorPane(
      this.workArea,
      {
        ...bench.host.editorHost?.({ doc: () => this.find(this.secondShownId), text: () => this.pane?.editor.text() ?? null }),
        runShortcut: (name) => bench.host.runShortcut?.(name) ?? false,
        moveTextAcrossViews: (text, from, to, pos) => this.moveTextAcrossViews(text, from, to, pos),
      },
      {
        onChange: (update) => this.onChange(1, update),
        onMove: () => undefined,
        onTitle: (title) => void this.commitTitle(title),
        pasteTidy: () => bench.host.prefs().pasteTidy !== false,
        drops: () => bench.host.editorDrops?.() ?? {},
      },
      editorSettingsFromPreferences(bench.host.prefs()),
      bench.host.editorConfig?.(),
    );
    this.pane.element.classList.add('editor-pane-second');
    // The editing toolbars and the rest of what the first pane gets.
    bench.host.paneCreated?.(this.pane);
    bench.applyCaretBlink(this.pane);
    const focus = () => {
      if (this.activePane !== 1) this.focusPane(1);
    };
    this.pane.element.addEventListener('pointerdown', focus, true);
    this.pane.element.addEventListener('focusin', focus);
    this.resizer = this.doc.createElement('div');
    this.resizer.className = 'split-resizer';
    this.resizer.addEventListener('mousedown', (event) => this.startResize(event));
    this.bar = createPaneTabBar(bench, 1, {
      activeId: () => this.secondActiveId,
      activate: (doc) => void this.activateInSecond(doc).catch((error) => bench.host.error(error)),
      newTab: () => void this.newTabInSecond(),
      split: () => this.menuContext(),
      openHistory: (anchor) => bench.openHistoryMenu(anchor, 1),
      onDragMove: (_doc, x, y) => this.tabDragMove(1, x, y),
      onDragEnd: (doc, x, y) => this.tabDrop(doc, 1, x, y),
      onDragCancel: () => this.cancelDrag(),
    });
    this.barHost = this.doc.createElement('div');
    this.barHost.className = 'split-second-tabs';
    this.barHost.append(this.bar.element);
    return this.pane;
  }

  /** Called by the first pane's editor for each of its changes. */
  onChange(pane: 0 | 1, update?: ViewUpdate): void {
    if (update && update.transactions.some(isRemote)) return;
    if (pane === 1) {
      this.secondEdited = true;
      const doc = this.find(this.secondShownId);
      if (doc) this.bench.noteEdited(doc);
    }
    if (update) this.followStoredState(pane, update);
    if (!this.enabled || this.bench.shownId === null || this.bench.shownId !== this.secondShownId) return;
    this.syncFrom = pane;
    if (this.syncTimer === null) this.syncTimer = setTimeout(() => this.flushSync(), SYNC_MS);
    this.scheduleClasses();
  }

  // The other pane's stored state of the edited document (when that pane does not show it)
  // takes the same changes; a state that cannot take them is dropped and later rebuilt from
  // the text, never shown stale.
  private followStoredState(pane: 0 | 1, update: ViewUpdate): void {
    const doc = this.find(pane === 0 ? this.bench.shownId : this.secondShownId);
    const other: 0 | 1 = pane === 0 ? 1 : 0;
    const otherShows = other === 0 ? this.bench.shownId : this.secondShownId;
    const stored = doc?.states?.[other] as EditorState | undefined;
    if (!doc || !stored || otherShows === doc.id) return;
    const next = updateStoredState(stored, update.changes);
    const states = { ...doc.states };
    if (next) states[other] = next;
    else delete states[other];
    doc.states = states;
  }

  /** Runs a pending reconciliation now: the other pane takes the edited pane's text. */
  flushSync(): void {
    if (this.syncTimer !== null) clearTimeout(this.syncTimer);
    this.syncTimer = null;
    const from = this.syncFrom;
    this.syncFrom = null;
    const first = this.bench.pane;
    const second = this.pane;
    if (from === null || !first || !second || this.bench.shownId !== this.secondShownId) return;
    const source = from === 0 ? first.view : second.view;
    const target = from === 0 ? second.view : first.view;
    reconcileView(target, source.state.doc.toString());
  }

  /** Copies the second editor's text into the document it shows. */
  stash(): void {
    this.flushSync();
    const doc = this.find(this.secondShownId);
    const pane = this.pane;
    if (!doc || !pane || !this.enabled) return;
    doc.states = { ...doc.states, 1: pane.view.state };
    if (this.secondEdited) {
      this.secondEdited = false;
      doc.text = pane.editor.text();
      if (this.bench.shownId !== doc.id) this.bench.dropEdits(doc);
    }
  }

  // The second editor takes the document: its own state when still the document's text, else
  // a new one from the text (a stale state is never shown: it would write old text back).
  private show(doc: OpenDocument): void {
    const pane = this.ensurePane();
    this.stash();
    if (doc.location.kind === 'attachment') {
      pane.setVisible(false);
      this.secondShownId = null;
      this.secondAttachmentId = doc.id;
      return;
    }
    this.secondAttachmentId = null;
    pane.setVisible(true);
    const first = this.bench.shownId === doc.id ? this.bench.pane?.view.state.doc.toString() : undefined;
    const text = first ?? doc.text;
    const kept = doc.states?.[1] as EditorState | undefined;
    const usable = kept && kept.doc.length === text.length && kept.doc.toString() === text;
    const state = usable ? kept : pane.createState(text, doc.cursorPos);
    // Set first: the editor resolves the note's images while it builds the new state.
    this.secondShownId = doc.id;
    pane.show(state);
    this.secondEdited = false;
    doc.states = { ...doc.states, 1: state };
    pane.setReadOnly(this.bench.isReadonly(doc) || this.bench.host.prefs().viewMode === 'reading');
    this.applyClasses(1, doc);
    pane.setInlineTitle(inlineTitleOf(this.bench, doc));
  }

  /** Renames the second pane's note to its edited title; a refused rename draws the old title again. */
  private async commitTitle(title: string): Promise<void> {
    const doc = this.find(this.secondShownId);
    const renamed = doc ? await renameNote(this.bench, doc, title) : false;
    if (!renamed) this.pane?.resetTitle();
    this.bench.update();
  }

  /**
   * The document was read again: a pending copy of one pane's old text into the other is
   * dropped, and the second editor, when it shows the document, takes the new text (its
   * cursor kept where it can be). True when the second pane shows it.
   */
  showReloaded(doc: OpenDocument): boolean {
    if (this.syncTimer !== null && this.bench.shownId === doc.id && this.secondShownId === doc.id) {
      clearTimeout(this.syncTimer);
      this.syncTimer = null;
      this.syncFrom = null;
    }
    const pane = this.pane;
    if (!this.enabled || !pane || this.secondShownId !== doc.id) return false;
    this.secondEdited = false;
    const state = pane.createState(doc.text, pane.view.state.selection.main.head);
    pane.show(state);
    doc.states = { ...doc.states, 1: state };
    pane.setReadOnly(this.bench.isReadonly(doc) || this.bench.host.prefs().viewMode === 'reading');
    this.applyClasses(1, doc);
    return true;
  }

  /** Makes the document the second pane's active one, loading it when needed. */
  async activateInSecond(doc: OpenDocument): Promise<void> {
    if (!this.enabled) return;
    this.bench.stash();
    await this.bench.docs.ensureLoaded(doc);
    doc.panes = (doc.panes ?? 1) | 2;
    doc.touchedAt = Date.now();
    this.secondActiveId = doc.id;
    this.show(doc);
    this.activePane = 1;
    this.bench.docs.activeId = doc.id;
    this.markFocus();
    this.bench.update();
    this.pane?.focus();
    this.scheduleSave();
  }

  private async newTabInSecond(): Promise<void> {
    const doc = this.bench.docs.createUntitled('');
    doc.panes = 2;
    await this.activateInSecond(doc);
  }

  // ---- splitting and merging ---------------------------------------------------------------

  private firstWatched = false;

  private attach(): void {
    const pane = this.ensurePane();
    const firstPane = this.bench.pane;
    if (firstPane && !this.firstWatched) {
      this.firstWatched = true;
      const focus = () => {
        if (this.activePane !== 0) this.focusPane(0);
      };
      firstPane.element.addEventListener('pointerdown', focus, true);
      firstPane.element.addEventListener('focusin', focus);
    }
    const area = this.workArea;
    area.classList.add('is-split');
    area.classList.toggle('split-vertical', this.orientation === 'vertical');
    area.append(this.resizer!, pane.element);
    if (this.tabStrip && this.barHost) this.tabStrip.append(this.barHost);
    this.enabled = true;
    this.lineWidthAtSplit = this.bench.host.prefs().lineWidth;
    this.applyRatio();
    this.applyWidth();
  }

  private applyRatio(): void {
    this.bench.pane?.element.style.setProperty('--pane-grow', String(this.ratio));
    this.pane?.element.style.setProperty('--pane-grow', String(1 - this.ratio));
    // An attachment viewer standing in for a pane takes that pane's share.
    this.workArea.style.setProperty('--first-grow', String(this.ratio));
    this.workArea.style.setProperty('--second-grow', String(1 - this.ratio));
    this.placeBars();
  }

  // Side by side, the second tab bar starts at the first pane's right edge (at least 120 px in,
  // and 210 px before the strip's end).
  placeBars(): void {
    const first = this.bench.tabBars[0]?.element;
    const strip = this.tabStrip;
    if (!first || !strip) return;
    const sideBySide = this.enabled && this.orientation === 'horizontal';
    strip.classList.toggle('is-split', this.enabled);
    const pane = this.bench.pane?.element.getBoundingClientRect();
    if (!sideBySide || !pane) {
      first.style.removeProperty('flex');
      first.style.removeProperty('width');
      return;
    }
    const box = strip.getBoundingClientRect();
    const width = Math.max(120, Math.min(pane.right - box.left, box.width - 210));
    first.style.flex = '0 0 auto';
    first.style.width = `${Math.round(width)}px`;
  }

  private lineWidthAtSplit: string | null = null;

  /** A changed line-width preference while split gives up the automatic width. */
  preferencesChanged(): void {
    const width = this.bench.host.prefs().lineWidth;
    if (!this.enabled || !this.widthAuto || width === this.lineWidthAtSplit) return;
    this.widthAuto = false;
    this.applyWidth();
    this.scheduleSave();
  }

  private applyWidth(): void {
    if (this.enabled && this.widthAuto) this.workArea.style.setProperty('--write-max-width', WIDE_LINE);
    else this.workArea.style.removeProperty('--write-max-width');
  }

  setOrientation(orientation: SplitOrientation): void {
    this.orientation = orientation;
    this.write(SPLIT_ORIENTATION_KEY, orientation);
    this.workArea.classList.toggle('split-vertical', this.enabled && orientation === 'vertical');
    this.placeBars();
    this.scheduleSave();
  }

  /** Shows the document in the second pane (splitting when needed). */
  async splitWithDoc(doc: OpenDocument, orientation: SplitOrientation, options: { duplicate: boolean }): Promise<boolean> {
    if (!this.roomToSplit() || !this.bench.doc) {
      this.bench.host.notice(pairText('当前窗口太窄，分屏需要至少 760px', 'Splitting needs a window at least 760px wide'), { kind: 'warning' });
      return false;
    }
    this.setOrientation(orientation);
    const first = paneDocs(this.bench.docs.docs, 0);
    if (this.enabled) {
      if (!options.duplicate) return this.moveDocToPane(doc, 1);
      await this.activateInSecond(doc);
      return true;
    }
    const keepInFirst = options.duplicate || (first.length === 1 && first[0] === doc);
    if (!keepInFirst) {
      const rest = first.filter((d) => d !== doc);
      if (!rest.length) return false;
      doc.panes = 2;
      if (this.firstShows(doc)) await this.bench.activate(rest[0]!);
    } else doc.panes = (doc.panes ?? 1) | 2;
    this.widthAuto = this.bench.host.prefs().lineWidth !== 'full';
    this.attach();
    await this.activateInSecond(doc);
    this.bench.host.notice(
      options.duplicate || keepInFirst
        ? pairText('已分屏：同一篇在两个栏里独立滚动', 'Split: the same note in two panes')
        : pairText('已分屏：拖动标签可在两栏间移动', 'Split: drag tabs between panes'),
      { kind: 'info', timeout: TOAST_MS },
    );
    return true;
  }

  /** The split commands: merge when split, else split the active document into both panes. */
  async splitFromToolbar(orientation: SplitOrientation): Promise<void> {
    if (this.enabled) {
      this.merge();
      return;
    }
    const doc = this.bench.doc;
    if (!doc) {
      this.bench.host.notice(pairText('先打开一篇文档', 'Open a note first'), { kind: 'info' });
      return;
    }
    await this.splitWithDoc(doc, orientation, { duplicate: true });
  }

  /** Every tab of the second pane moves to the first; the second pane leaves the page. */
  merge(options: { persist?: boolean } = {}): void {
    if (!this.enabled) return;
    this.stash();
    const wasSecond = this.activePane === 1 ? this.find(this.secondActiveId) : null;
    for (const doc of this.bench.docs.docs) doc.panes = 1;
    this.enabled = false;
    this.activePane = 0;
    this.secondShownId = null;
    this.secondAttachmentId = null;
    this.secondActiveId = null;
    this.resizer?.remove();
    this.pane?.element.remove();
    this.barHost?.remove();
    this.workArea.classList.remove('is-split', 'split-vertical');
    this.bench.pane?.element.style.removeProperty('--pane-grow');
    this.bench.pane?.element.classList.remove('is-focused-pane');
    this.widthAuto = false;
    this.applyWidth();
    this.placeBars();
    if (wasSecond) void this.bench.activate(wasSecond).catch((error) => this.bench.host.error(error));
    else if (this.bench.shownId) this.bench.docs.activeId = this.bench.shownId;
    this.bench.update();
    if (options.persist !== false) this.scheduleSave();
  }

  /** Moves a tab to the other pane (splitting when moving into the second one unsplit). */
  async moveDocToPane(doc: OpenDocument, pane: 0 | 1): Promise<boolean> {
    if (pane === 1 && !this.enabled) return this.splitWithDoc(doc, this.orientation, { duplicate: false });
    if (!this.enabled) return false;
    const from: 0 | 1 = pane === 1 ? 0 : 1;
    const source = paneDocs(this.bench.docs.docs, from);
    doc.panes = 1 << pane;
    const rest = source.filter((d) => d !== doc);
    if (!rest.length) {
      if (from === 1) {
        this.merge();
        await this.bench.activate(doc);
        return true;
      }
      // The only tab of the first pane: the panes swap their documents.
      const other = this.find(this.secondActiveId);
      if (other) other.panes = 1;
      if (other) await this.bench.activate(other);
      await this.activateInSecond(doc);
      return true;
    }
    if (pane === 1) {
      if (this.firstShows(doc)) await this.bench.activate(rest[0]!);
      await this.activateInSecond(doc);
    } else {
      if (this.secondActiveId === doc.id) await this.activateInSecond(rest[0]!);
      this.activePane = 0;
      await this.bench.activate(doc);
    }
    this.scheduleSave();
    return true;
  }

  /** Focuses a pane: its document becomes the active one. */
  focusPane(pane: 0 | 1): void {
    if (!this.enabled || this.activePane === pane) return;
    this.bench.stash();
    this.stash();
    this.activePane = pane;
    const id = pane === 1 ? this.secondActiveId : this.bench.shownId;
    if (id) this.bench.docs.activeId = id;
    this.markFocus();
    this.bench.update();
    this.scheduleSave();
  }

  /** The first pane's editor took a document: that pane is the focused one. */
  firstPaneActivated(): void {
    if (!this.enabled || this.activePane === 0) return;
    this.activePane = 0;
    this.markFocus();
    this.scheduleSave();
  }

  private markFocus(): void {
    this.bench.pane?.element.classList.toggle('is-focused-pane', this.enabled && this.activePane === 0);
    this.pane?.element.classList.toggle('is-focused-pane', this.enabled && this.activePane === 1);
  }

  /** After any change of the open documents: an emptied second pane merges, a closed active tab is replaced. */
  afterUpdate(): void {
    if (!this.enabled) return;
    const second = paneDocs(this.bench.docs.docs, 1);
    if (!second.length) {
      this.merge();
      return;
    }
    if (!second.some((d) => d.id === this.secondActiveId)) void this.activateInSecond(second[0]!).catch((error) => this.bench.host.error(error));
    this.bar?.render();
    const shown = this.find(this.secondShownId);
    if (shown) this.pane?.setInlineTitle(inlineTitleOf(this.bench, shown));
  }

  /** The editor view of the focused pane. */
  activeView(): EditorView | null {
    return this.activeEditorPane()?.view ?? null;
  }

  /** The pane that has the focus: the second one while it shows a document, else the first. */
  activeEditorPane(): EditorPane | null {
    if (this.enabled && this.activePane === 1 && this.pane && this.secondShownId) return this.pane;
    return this.bench.pane;
  }

  // ---- resizing -------------------------------------------------------------------------

  private startResize(down: MouseEvent): void {
    down.preventDefault();
    const win = this.doc.defaultView;
    if (!win) return;
    const move = (event: MouseEvent) => {
      const r = this.workArea.getBoundingClientRect();
      const share = this.orientation === 'vertical' ? (event.clientY - r.top) / r.height : (event.clientX - r.left) / r.width;
      this.ratio = clampRatio(share);
      this.applyRatio();
    };
    const up = () => {
      win.removeEventListener('mousemove', move, true);
      win.removeEventListener('mouseup', up, true);
      this.scheduleSave();
    };
    win.addEventListener('mousemove', move, true);
    win.addEventListener('mouseup', up, true);
  }

  // ---- tab drops onto the editor area ------------------------------------------------------

  /** A tab dragged over the editor area while not split: the drop zone it would split to. */
  dragOver(x: number, y: number): 'right' | 'down' | null {
    if (this.enabled || !this.roomToSplit()) return this.hideZone();
    const r = this.workArea.getBoundingClientRect();
    const zone = splitDropZone(r, x, y);
    if (!zone) return this.hideZone();
    if (!this.dropZone) {
      this.dropZone = this.doc.createElement('div');
      this.dropZone.className = 'split-drop-zone';
      this.doc.body.append(this.dropZone);
    }
    const s = this.dropZone.style;
    const right = zone === 'right';
    s.left = `${right ? r.left + r.width / 2 : r.left}px`;
    s.top = `${right ? r.top : r.top + r.height / 2}px`;
    s.width = `${right ? r.width / 2 : r.width}px`;
    s.height = `${right ? r.height : r.height / 2}px`;
    return zone;
  }

  private hideZone(): null {
    this.dropZone?.remove();
    this.dropZone = null;
    return null;
  }

  /** Drops a dragged tab: over a split zone it splits with the document. True when taken. */
  drop(doc: OpenDocument, x: number, y: number): boolean {
    const zone = this.dragOver(x, y);
    this.hideZone();
    if (!zone) return false;
    void this.splitWithDoc(doc, zone === 'right' ? 'horizontal' : 'vertical', { duplicate: false });
    return true;
  }

  cancelDrag(): void {
    this.hideZone();
    this.placeholder?.remove();
  }

  private placeholder: HTMLElement | null = null;

  // The other pane's tab bar under the pointer (8 px slack), with the landing index there.
  private barSpot(from: 0 | 1, x: number, y: number): { pane: 0 | 1; index: number; before: Element | null; strip: HTMLElement } | null {
    if (!this.enabled) return null;
    const pane: 0 | 1 = from === 0 ? 1 : 0;
    const bar = pane === 0 ? this.bench.tabBars[0] : this.bar;
    if (!bar) return null;
    const r = bar.strip.getBoundingClientRect();
    if (x < r.left - 8 || x > r.right + 8 || y < r.top - 8 || y > r.bottom + 8) return null;
    const tabs = Array.from(bar.strip.querySelectorAll('.tab'));
    const index = placeholderIndex(tabs.map((t) => t.getBoundingClientRect()), x);
    return { pane, index, before: tabs[index] ?? null, strip: bar.strip };
  }

  /** A tab dragged outside its own strip: a place on the other tab bar, else a split zone. */
  tabDragMove(from: 0 | 1, x: number, y: number): void {
    const spot = this.barSpot(from, x, y);
    if (!spot) {
      this.placeholder?.remove();
      this.dragOver(x, y);
      return;
    }
    this.hideZone();
    if (!this.placeholder) {
      this.placeholder = this.doc.createElement('div');
      this.placeholder.className = 'tab-drop-placeholder';
    }
    spot.strip.insertBefore(this.placeholder, spot.before);
  }

  /** Drops a dragged tab on the other tab bar or a split zone; true when taken. */
  tabDrop(doc: OpenDocument, from: 0 | 1, x: number, y: number): boolean {
    const spot = this.barSpot(from, x, y);
    this.placeholder?.remove();
    if (!spot) return this.drop(doc, x, y);
    const bench = this.bench;
    void this.moveDocToPane(doc, spot.pane)
      .then(() => bench.reorderTabInPane(spot.pane, doc, spot.index))
      .catch((error) => bench.host.error(error));
    return true;
  }

  // ---- text moved across panes ------------------------------------------------------------

  /** The editor's text drag between two views, with the dragged selection as the range. */
  moveTextAcrossViews(text: string, from: EditorView, to: EditorView, pos: number): boolean {
    const sel = from.state.selection.main;
    return this.moveTextAcrossPanes(from, to, { from: sel.from, to: sel.to, text }, pos, false);
  }

  /**
   * Text dragged from one pane's editor into the other. The source loses the range only after
   * the insertion succeeded, and a read-only target refuses the drop, so nothing is lost.
   */
  moveTextAcrossPanes(source: EditorView, target: EditorView, range: TextMove, pos: number, copy: boolean): boolean {
    const first = this.bench.pane?.view;
    const second = this.pane?.view;
    const views = [first, second];
    if (!this.enabled || !range.text || source === target || !views.includes(source) || !views.includes(target)) return false;
    if (range.from < 0 || range.to > source.state.doc.length || range.from >= range.to || pos < 0 || pos > target.state.doc.length) return false;
    if (target.state.readOnly) return false;
    this.flushSync();
    try {
      const same = this.bench.shownId === this.secondShownId;
      const targetPane: 0 | 1 = target === first ? 0 : 1;
      if (same) {
        if (pos > range.from && pos < range.to) return true;
        const changes = copy ? [{ from: pos, insert: range.text }] : [{ from: range.from, to: range.to }, { from: pos, insert: range.text }];
        const set = target.state.changes(changes);
        const at = set.mapPos(pos, -1);
        target.dispatch({ changes: set, selection: { anchor: at, head: at + range.text.length }, userEvent: copy ? 'input.drop' : 'move.drop' });
        this.focusPane(targetPane);
        target.focus();
        return true;
      }
      target.dispatch({
        changes: { from: pos, insert: range.text },
        selection: { anchor: pos, head: pos + range.text.length },
        userEvent: copy ? 'input.drop' : 'move.drop',
      });
      if (!copy && !source.state.readOnly) source.dispatch({ changes: { from: range.from, to: range.to }, userEvent: 'move.drop' });
      this.bench.stash();
      this.stash();
      this.focusPane(targetPane);
      target.focus();
      this.bench.update();
      this.bench.docs.schedulePersist();
      return true;
    } catch (error) {
      console.warn('[split] drop', error);
      return false;
    }
  }

  // ---- style classes ------------------------------------------------------------------------

  /** Puts the document's `cssclasses` onto the pane's editor host (none for attachments or no document). */
  applyClasses(pane: 0 | 1, doc: OpenDocument | null): void {
    const host = pane === 0 ? this.bench.pane?.element : this.pane?.element;
    if (!host) return;
    const wanted = doc && doc.location.kind !== 'attachment' ? styleClasses(frontMatterClasses(doc.text)) : [];
    this.addedClasses[pane] = applyStyleClasses(host, wanted, this.addedClasses[pane]);
  }

  /** Applies the classes again 250 ms after an edit (the timer is not restarted while it runs). */
  scheduleClasses(): void {
    if (this.classTimer !== null) return;
    this.classTimer = setTimeout(() => {
      this.classTimer = null;
      this.bench.stash();
      this.stash();
      this.applyClasses(0, this.find(this.bench.shownId));
      if (this.enabled) this.applyClasses(1, this.find(this.secondShownId));
    }, CLASS_MS);
  }

  // ---- the layout record ------------------------------------------------------------------

  private workspaceKey(id = this.bench.docs.currentWorkspaceId ?? 'library'): string {
    return `${SPLIT_LAYOUT_PREFIX}${id}`;
  }

  scheduleSave(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      this.save();
    }, SAVE_MS);
  }

  save(workspaceId?: string): void {
    const layout = layoutToStore({
      split: this.enabled,
      orientation: this.orientation,
      ratio: this.ratio,
      docs: this.bench.docs.docs,
      active: [this.bench.shownId, this.secondActiveId],
      focused: this.activePane,
      widthAuto: this.widthAuto,
    });
    this.write(this.workspaceKey(workspaceId), layout ? JSON.stringify(layout) : null);
    this.bench.docs.schedulePersist();
  }

  /** Applies the workspace's stored layout to the open documents (after the session came back). */
  async restore(workspaceId?: string): Promise<void> {
    const docs = this.bench.docs.docs;
    const plan = planRestore(
      docs.map((d) => d.id),
      parseSplitLayout(this.read(this.workspaceKey(workspaceId))),
      { cannotSplit: !this.roomToSplit(), lineWidthFull: this.bench.host.prefs().lineWidth === 'full', activeId: this.bench.docs.activeId },
    );
    docs.forEach((doc, i) => (doc.panes = plan.masks[i]));
    if (!plan.split) {
      if (this.enabled) this.merge({ persist: false });
      return;
    }
    this.orientation = plan.orientation;
    this.ratio = plan.ratio;
    this.widthAuto = plan.widthAuto;
    const first = this.find(plan.active[0]);
    const second = this.find(plan.active[1]);
    if (first && this.bench.shownId !== first.id) await this.bench.activate(first);
    this.attach();
    if (second) await this.activateInSecond(second);
    this.focusPane(plan.focused);
    if (plan.focused === 1) this.pane?.focus();
    else this.bench.focusEditor();
  }
}
