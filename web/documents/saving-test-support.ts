// A saving flow over a fake disk and an editor stand-in: text typed into the "editor" stays
// there until stashed, like the real editor pane, and every dialog answers from a queue.
import { vi } from 'vitest';
import { nativeFiles } from '../platform/files';
import { DocumentHistory } from './history';
import { DocumentManager, type OpenDocument } from './manager';
import type { DocumentStore } from './host';
import type { SaveHost } from './saving-host';
import { SaveFlow } from './saving';
import { FakeDisk, diskWorkspace, memoryStore, utf8 } from './test-support';

export const ROOT = '/ws';
export const WS = 'ws';

export interface Dialog {
  title: string;
  message: string;
  labels: string[];
  /** Asked without a user action. */
  unprompted?: boolean;
}

export class SaveHarness {
  readonly disk = new FakeDisk();
  readonly store: DocumentStore & { data: Map<string, unknown> } = memoryStore();
  readonly docs: DocumentManager;
  readonly flow: SaveFlow;
  readonly host: SaveHost;
  /** Text typed into the editor and not yet stashed, by document id. */
  readonly typed = new Map<string, string>();
  readonly notices: Array<{ message: string; kind?: string; timeout?: number }> = [];
  readonly dialogs: Dialog[] = [];
  /** Answers of the next dialogs, in order; a function answers later. */
  readonly answers: unknown[] = [];
  readonly edits: string[] = [];
  readonly reloaded: string[] = [];
  readonly saved: Array<[string, string, number]> = [];
  readonly errors: unknown[] = [];
  prefs: { autoSave?: unknown; externalChange?: unknown } = {};
  composing = false;
  busy = false;
  locked = new Set<string>();
  protectedIds = new Set<string>();
  selectedFolder = '';
  pickedPath: string | null = null;
  get writes(): number {
    return this.disk.writeCount;
  }

  constructor(now = () => new Date(2026, 11, 17, 9, 5)) {
    this.docs = new DocumentManager({
      store: memoryStore(),
      events: new EventTarget(),
      folderHandles: async () => [],
      pathRules: { caseInsensitive: false },
      history: new DocumentHistory({ store: this.store }),
    });
    const workspace = diskWorkspace(this.disk, WS, ROOT);
    (workspace as { root?: string }).root = ROOT;
    this.docs.workspaces.set(WS, workspace);
    this.docs.desktopFS = nativeFiles(this.disk.invoke);
    this.host = this.makeHost();
    this.flow = new SaveFlow(this.host, { now });
  }

  private answer<T>(dialog: Dialog, fallback: T): Promise<T> {
    this.dialogs.push(dialog);
    const next = this.answers.length ? this.answers.shift() : fallback;
    return Promise.resolve(typeof next === 'function' ? (next as () => T)() : (next as T));
  }

  private makeHost(): SaveHost {
    const editorText = (doc: OpenDocument) => this.typed.get(doc.id) ?? doc.text;
    return {
      docs: this.docs,
      document,
      prefs: () => this.prefs,
      notice: (message, options) => void this.notices.push({ message, kind: options?.kind, timeout: options?.timeout }),
      error: (error) => void this.errors.push(error),
      choice: (title, message, buttons, options) =>
        this.answer({ title, message, labels: buttons.map((b) => b.label), ...(options?.unprompted ? { unprompted: true } : {}) }, null),
      confirm: (title, message, label, _danger, options) => this.answer({ title, message, labels: [label], ...(options?.unprompted ? { unprompted: true } : {}) }, false),
      prompt: (title, label, initial) => this.answer({ title, message: initial, labels: [label] }, null),
      isDirty: (doc) => !doc.transient && (editorText(doc) !== doc.savedText || (doc.location.kind === 'untitled' && editorText(doc) !== '')),
      stash: () => {
        const doc = this.docs.active;
        if (!doc || !this.typed.has(doc.id)) return;
        doc.text = this.typed.get(doc.id)!;
        this.typed.delete(doc.id);
      },
      isProtected: (doc) => this.protectedIds.has(doc.id),
      isUserLocked: (doc) => this.locked.has(doc.id),
      editDocument: (doc, change, userEvent) => {
        doc.text = doc.text.slice(0, change.from) + change.insert + doc.text.slice(change.to);
        this.edits.push(userEvent);
      },
      composing: () => this.composing,
      busy: () => this.busy,
      showReloaded: async (doc) => {
        this.typed.delete(doc.id);
        this.reloaded.push(doc.name);
      },
      updateTitle: () => undefined,
      selectedFolder: () => this.selectedFolder,
      currentWorkspace: () => this.docs.workspaces.get(WS) ?? null,
      pickSavePath: async () => this.pickedPath,
      onSaved: (doc, source, version) => void this.saved.push([doc.name, source, version]),
    };
  }

  file(path: string): string {
    return new TextDecoder().decode(Uint8Array.from(this.disk.bytes(`${ROOT}/${path}`)));
  }

  /** Another program writes the file. */
  outsideWrite(path: string, text: string): void {
    this.disk.put(`${ROOT}/${path}`, utf8(text));
  }

  /** Opens a workspace note with this text on disk and makes it active. */
  async open(path: string, text: string): Promise<OpenDocument> {
    this.outsideWrite(path, text);
    const doc = await this.docs.openLocation({ kind: 'workspace', workspaceId: WS, path });
    this.docs.activeId = doc.id;
    return doc;
  }

  /** Types into the editor: the text changes there and the flow hears of the edit. */
  type(doc: OpenDocument, text: string): void {
    this.typed.set(doc.id, text);
    this.flow.noteEdit(doc);
  }

  async history(doc: OpenDocument): Promise<Array<{ reason: string; text: string }>> {
    const entries = await this.docs.history.list(`${WS}:${(doc.location as { path: string }).path}`);
    return entries.map(({ reason, text }) => ({ reason, text }));
  }

  dispose(): void {
    this.docs.session.cancel();
    vi.clearAllTimers();
  }
}
