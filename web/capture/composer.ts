// The writing surface of the capture window: the text area and its keys, task mode with its
// line marks, the unsent draft, the clipboard offer, drops and images, the tag row, and sending a
// capture to the main window with the answer it gives back.
import { CAPTURE_TEXTS as T } from './texts';
import {
  droppedText, insertTag, isTextFileName, lineDepth, readDraft, readSettings, readTags, sendableImages, shiftLines, writeDraft, writeSettings,
  type CaptureSettings,
} from './records';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const RESULT_WAIT_MS = 4000;
const CONFIRMED_MS = 1800;
const DRAFT_DELAY_MS = 400;

export interface ComposerHost {
  emit(event: string, payload: unknown): Promise<unknown>;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  storage: Store;
  hide(): void;
  expand(): unknown;
  isCollapsed(): boolean;
  /** The window's re-render hook (auto-grow). */
  afterRender(): void;
  prefs(): { captureTaskMode: boolean; inboxWorkspaceKind: string; inboxWorkspaceName: string };
  now(): Date;
  randomId(): string;
  log(message: string, detail?: unknown): void;
  /** The settings changed (opacity applies at once). */
  settingsChanged(settings: CaptureSettings): void;
}

export interface ComposerElements {
  shell: HTMLElement;
  input: HTMLTextAreaElement;
  mirror: HTMLElement;
  editor: HTMLElement;
  task: HTMLInputElement;
  tags: HTMLElement;
  status: HTMLElement;
  destHint: HTMLElement;
  ghost: HTMLButtonElement;
  settings: HTMLElement;
}

interface PendingSend {
  id: string;
  text: string;
  done: number[];
  timer: ReturnType<typeof setTimeout>;
}

const pad = (n: number) => String(n).padStart(2, '0');
const wordCount = (text: string) => (text.match(/[\p{Script=Han}]|[\p{L}\p{N}]+/gu) ?? []).length;

export class Composer {
  settings: CaptureSettings;
  readonly done = new Set<number>();
  private pending: PendingSend | null = null;
  private awaitingResult = false;
  private offer: string | null = null;
  private lastAccepted: string | null = null;
  private source: string | null = null;
  private sourceFromDrop = false;
  private confirmedTimer: ReturnType<typeof setTimeout> | null = null;
  private draftTimer: ReturnType<typeof setTimeout> | null = null;
  private statusTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly el: ComposerElements,
    private readonly host: ComposerHost,
  ) {
    this.settings = readSettings(host.storage);
  }

  get doc(): Document {
    return this.el.input.ownerDocument;
  }

  // ---- start-up ----

  start(): void {
    const { input, task } = this.el;
    input.spellcheck = false;
    task.checked = this.host.prefs().captureTaskMode;
    this.applyTaskMode();
    this.refreshDestination();
    this.el.destHint.title = T.destChipTitle();
    const draft = readDraft(this.host.storage);
    if (draft) {
      input.value = draft.text;
      for (const i of draft.done) this.done.add(i);
      this.setStatus(T.draftRestored());
      input.setSelectionRange(input.value.length, input.value.length);
    }
    this.renderTags();
    this.render();
    input.addEventListener('input', () => this.onInput());
    input.addEventListener('keydown', (event) => this.onKeyDown(event));
    input.addEventListener('scroll', () => {
      this.el.mirror.scrollTop = input.scrollTop;
    });
    input.addEventListener('paste', (event) => this.onPaste(event));
    task.addEventListener('change', () => this.toggleTaskMode());
    this.el.ghost.addEventListener('click', () => this.fillOffer());
    this.el.destHint.addEventListener('click', () => void this.host.emit('velk:capture-choose-workspace', null).catch(() => {}));
    const win = this.doc.defaultView;
    win?.addEventListener('pagehide', () => this.saveDraft());
    win?.addEventListener('beforeunload', () => this.saveDraft());
  }

  refreshDestination(): void {
    const prefs = this.host.prefs();
    this.el.destHint.textContent = prefs.inboxWorkspaceKind === 'library' ? T.destLibrary() : prefs.inboxWorkspaceName.trim() || T.destFallback();
  }

  setDestinationLabel(label: string): void {
    if (label) this.el.destHint.textContent = label;
  }

  // ---- text, task mode and mirror ----

  private applyTaskMode(): void {
    const on = this.el.task.checked;
    this.el.input.placeholder = on ? T.taskPlaceholder() : T.placeholder();
    this.el.editor.classList.toggle('is-task', on);
  }

  private toggleTaskMode(): void {
    this.applyTaskMode();
    void this.host.emit('velk:capture-pref', { task: this.el.task.checked }).catch(() => {});
    this.render();
    this.el.input.focus();
  }

  render(): void {
    const { mirror, input, task } = this.el;
    mirror.replaceChildren();
    if (task.checked && input.value) {
      input.value.split('\n').forEach((text, index) => {
        const line = this.doc.createElement('div');
        line.className = 'line';
        line.style.setProperty('--depth', String(lineDepth(text)));
        const mark = this.doc.createElement('button');
        mark.type = 'button';
        mark.className = 'line-mark';
        mark.tabIndex = -1;
        mark.dataset.line = String(index);
        const isDone = this.done.has(index);
        mark.textContent = isDone ? '☑' : '☐';
        mark.setAttribute('aria-label', isDone ? T.markUndone() : T.markDone());
        mark.addEventListener('mousedown', (event) => event.preventDefault());
        mark.addEventListener('click', () => this.toggleDone(index));
        const body = this.doc.createElement('span');
        body.className = 'line-text';
        for (const part of text.split(/(#[\p{L}\p{N}_/-]*[\p{L}_/-][\p{L}\p{N}_/-]*)/u)) {
          if (!part) continue;
          if (part.startsWith('#') && !/^#[0-9a-f]{3,8}$/i.test(part)) {
            const tag = this.doc.createElement('span');
            tag.className = 'mirror-tag';
            tag.textContent = part;
            body.append(tag);
          } else body.append(part);
        }
        line.append(mark, body);
        mirror.append(line);
      });
    }
    this.host.afterRender();
  }

  private toggleDone(index: number): void {
    if (this.done.has(index)) this.done.delete(index);
    else this.done.add(index);
    this.scheduleDraft();
    this.render();
    this.el.input.focus();
  }

  private onInput(): void {
    this.endConfirmed();
    this.hideOffer();
    if (this.el.status.textContent === T.draftRestored()) this.setStatus('');
    this.scheduleDraft();
    this.render();
  }

  // ---- status and confirmed state ----

  setStatus(text: string): void {
    this.el.status.textContent = text;
    this.el.destHint.hidden = text !== '';
  }

  get confirmed(): boolean {
    return this.el.shell.classList.contains('is-confirmed');
  }

  endConfirmed(): void {
    if (this.confirmedTimer) clearTimeout(this.confirmedTimer);
    this.confirmedTimer = null;
    if (!this.confirmed) return;
    this.el.shell.classList.remove('is-confirmed');
    this.setStatus('');
  }

  // ---- drafts ----

  private scheduleDraft(): void {
    if (this.draftTimer) clearTimeout(this.draftTimer);
    this.draftTimer = setTimeout(() => this.saveDraft(), DRAFT_DELAY_MS);
  }

  saveDraft(): void {
    if (this.draftTimer) clearTimeout(this.draftTimer);
    this.draftTimer = null;
    // While a sent capture awaits its answer the stored copy of it stays.
    if (this.awaitingResult && !this.el.input.value.trim()) return;
    writeDraft(this.host.storage, this.el.input.value, this.done);
  }

  // ---- sending ----

  send(quick = false): void {
    const { input, task } = this.el;
    const text = input.value;
    if (!text.trim()) return;
    if (this.offer !== null && text === this.offer) this.lastAccepted = text;
    this.hideOffer();
    const now = this.host.now();
    const time = this.settings.recordTime ? `${pad(now.getHours())}:${pad(now.getMinutes())}` : null;
    const done = [...this.done].sort((a, b) => a - b);
    if (this.pending) clearTimeout(this.pending.timer);
    const id = this.host.randomId();
    const timer = setTimeout(() => {
      if (this.pending?.id === id) {
        this.pending = null;
        this.awaitingResult = false;
      }
    }, RESULT_WAIT_MS);
    this.pending = { id, text, done, timer };
    const source = this.settings.recordSource ? this.source : null;
    this.host
      .emit('velk:capture', { text, task: task.checked, done, dest: this.settings.destination, source, time, requestId: id, quick })
      .catch((error) => this.host.log('[capture] emit', error));
    if (this.sourceFromDrop) {
      this.source = null;
      this.sourceFromDrop = false;
    }
    writeDraft(this.host.storage, text, this.done);
    this.awaitingResult = true;
    input.value = '';
    this.done.clear();
    this.render();
    this.setStatus(T.confirmSaved().replace('{target}', T.destDaily()));
    this.el.shell.classList.add('is-confirmed');
    if (this.confirmedTimer) clearTimeout(this.confirmedTimer);
    this.confirmedTimer = setTimeout(() => {
      this.confirmedTimer = null;
      this.el.shell.classList.remove('is-confirmed');
      this.setStatus('');
    }, CONFIRMED_MS);
  }

  /** The main window's answer to a send. */
  onResult(payload: unknown): void {
    const p = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>) : {};
    const pending = this.pending;
    const requestId = typeof p.requestId === 'string' ? p.requestId : '';
    if (!pending || (requestId !== '' && requestId !== pending.id)) return;
    clearTimeout(pending.timer);
    this.pending = null;
    this.awaitingResult = false;
    const { input } = this.el;
    if (p.ok === true) {
      const label = typeof p.label === 'string' ? p.label : '';
      // The main window's label already says where it went: its own "Saved to" is not repeated.
      if (label) this.setStatus(T.confirmSaved().replace('{target}', label).replace(/^(Saved to |已记入 )\1/, '$1'));
      if (!input.value.trim()) writeDraft(this.host.storage, '', []);
      return;
    }
    if (!input.value.trim()) {
      input.value = pending.text;
      this.done.clear();
      for (const i of pending.done) this.done.add(i);
      this.render();
      input.focus();
      this.saveDraft();
    }
    this.endConfirmed();
    const error = typeof p.error === 'string' && p.error ? p.error : T.saveFailed();
    this.setStatus(error);
  }

  // ---- keys ----

  private onKeyDown(event: KeyboardEvent): void {
    const { input } = this.el;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      input.select();
      return;
    }
    if (event.key === 'Tab') {
      event.preventDefault();
      this.endConfirmed();
      const shifted = shiftLines(input.value, input.selectionStart, input.selectionEnd, event.shiftKey);
      input.value = shifted.text;
      input.setSelectionRange(shifted.from, shifted.to);
      this.scheduleDraft();
      this.render();
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      this.endConfirmed();
      this.hideOffer();
      this.host.hide();
      return;
    }
    if (event.key !== 'Enter' || event.isComposing) return;
    if (!event.shiftKey && this.confirmed) {
      event.preventDefault();
      this.endConfirmed();
      void this.host.invoke('show_main_window').catch(() => {});
      this.host.hide();
      return;
    }
    if (!input.value.trim() && this.offer !== null && !event.shiftKey) {
      if (this.settings.sendKey === 'mod-enter') {
        event.preventDefault();
        this.fillOffer();
        if (mod) this.send();
        return;
      }
      if (!mod) {
        event.preventDefault();
        this.fillOffer();
        return;
      }
    }
    const sends = this.settings.sendKey === 'enter' ? !event.shiftKey && !mod : mod;
    if (sends) {
      event.preventDefault();
      this.send();
    }
  }

  // ---- clipboard offer and source ----

  private hideOffer(): void {
    this.offer = null;
    this.el.ghost.hidden = true;
  }

  private fillOffer(): void {
    if (this.offer === null) return;
    const text = this.offer;
    this.lastAccepted = text;
    this.el.input.value = text;
    this.hideOffer();
    this.render();
    this.el.input.focus();
  }

  /** On summon and focus: offer clipboard text and take the capture's source. */
  async checkClipboardAndSource(): Promise<void> {
    const { input, ghost } = this.el;
    if (this.settings.clipboardGhost && !input.value.trim()) {
      try {
        const raw = await this.host.invoke('read_clipboard');
        const text = String(raw ?? '').replace(/\r\n?/g, '\n').trim();
        if (text && text !== this.lastAccepted && text.length >= 2 && !input.value.trim()) {
          this.offer = text;
          const template = this.settings.sendKey === 'enter' ? T.ghostPaste() : T.ghostEdit();
          ghost.textContent = template.replace('{count}', String(wordCount(text)));
          ghost.hidden = false;
        } else this.hideOffer();
      } catch {
        this.hideOffer();
      }
    }
    if (this.settings.recordSource && !this.sourceFromDrop) {
      try {
        const answer = await this.host.invoke('take_capture_source');
        this.source = typeof answer === 'string' && answer.trim() ? answer.trim().slice(0, 120) : null;
      } catch {
        this.source = null;
      }
    }
  }

  forgetDropSource(): void {
    if (this.sourceFromDrop) this.source = null;
    this.sourceFromDrop = false;
  }

  // ---- tags ----

  renderTags(): void {
    const { tags, input } = this.el;
    tags.replaceChildren();
    const list = readTags(this.host.storage);
    tags.hidden = list.length === 0;
    for (const tag of list) {
      const button = this.doc.createElement('button');
      button.type = 'button';
      button.className = 'capture-tag';
      button.tabIndex = -1;
      button.textContent = `#${tag}`;
      button.title = `#${tag}`;
      button.addEventListener('mousedown', (event) => event.preventDefault());
      button.addEventListener('click', () => {
        const placed = insertTag(input.value, input.selectionStart, input.selectionEnd, tag);
        input.value = placed.text;
        input.setSelectionRange(placed.caret, placed.caret);
        this.scheduleDraft();
        this.render();
        input.focus();
      });
      tags.append(button);
    }
  }

  // ---- drops, pastes and images ----

  insertAtCaret(text: string): void {
    const { input } = this.el;
    const from = input.selectionStart;
    input.value = input.value.slice(0, from) + text + input.value.slice(input.selectionEnd);
    input.setSelectionRange(from + text.length, from + text.length);
    this.render();
    input.focus();
  }

  replaceText(text: string): void {
    this.el.input.value = text;
    this.render();
    this.el.input.focus();
  }

  quickSend(text: string): void {
    this.el.input.value = text;
    this.send(true);
  }

  async sendImages(files: readonly File[]): Promise<void> {
    const { send, skipped } = sendableImages(files);
    for (const file of skipped) console.warn('[capture] image too large', file.name, file.size);
    const items: { name: string; mime: string; data: string }[] = [];
    for (const file of send) {
      try {
        const bytes = new Uint8Array(await file.arrayBuffer());
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        items.push({ name: file.name, mime: file.type || 'image/png', data: btoa(binary) });
      } catch (error) {
        console.warn('[capture] read image', error);
      }
    }
    if (!items.length) return;
    try {
      await this.host.emit('velk:capture-image', items);
      this.setStatus(T.imageSent());
      if (this.statusTimer) clearTimeout(this.statusTimer);
      this.statusTimer = setTimeout(() => this.setStatus(''), 2400);
    } catch (error) {
      console.warn('[capture] emit image', error);
    }
  }

  /** Dropped files: images are sent; else the first text file is quick-sent or inserted. */
  async dropFiles(files: readonly File[], quickAllowed: boolean): Promise<void> {
    const images = files.filter((f) => f.type.startsWith('image/'));
    if (images.length) {
      await this.sendImages(images);
      return;
    }
    const textFile = files.find((f) => isTextFileName(f.name));
    if (!textFile) return;
    try {
      const text = droppedText(await textFile.text());
      if (!text.trim()) return;
      if (quickAllowed && this.settings.quickSend) this.quickSend(text);
      else this.insertAtCaret(text);
    } catch (error) {
      console.warn('[capture] read dropped file', error);
    }
  }

  private onPaste(event: ClipboardEvent): void {
    const files = [...(event.clipboardData?.files ?? [])].filter((f) => f.type.startsWith('image/'));
    if (!files.length) return;
    event.preventDefault();
    void this.sendImages(files);
  }

  // ---- settings sheet ----

  updateSettings(change: Partial<CaptureSettings>): void {
    this.settings = { ...this.settings, ...change, destination: 'daily' };
    writeSettings(this.host.storage, this.settings);
    this.host.settingsChanged(this.settings);
    if (change.clipboardGhost === false) this.hideOffer();
  }
}

/** The text a drop carries: plain text, else its URI list, else the text of its HTML. */
export function dropTextOf(data: Pick<DataTransfer, 'getData'>): string {
  const plain = data.getData('text/plain');
  if (plain.trim()) return plain;
  const uris = data.getData('text/uri-list');
  if (uris.trim()) return uris;
  const html = data.getData('text/html');
  if (!html) return '';
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  return (parsed.body.textContent ?? '').trim();
}
