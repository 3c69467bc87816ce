// The members of the plugin context that the floating outline and section folding use, by the
// names the context gives them. The host hands these plugins a full plugin context; these
// shapes only say which parts of it they touch.
import type { Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { SettingField } from '../sdk/types';

export type Disposer = () => void;

export interface DocumentHeading {
  level: number;
  text: string;
  /** Offset of the heading line's start. */
  pos: number;
  /** 0-based line. */
  line: number;
}

export interface NoticeOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
}

/** `ctx.active`: the document in the active editor. */
export interface ActiveDocument {
  headings(): DocumentHeading[];
  /** The document position at the top edge of the view. */
  scrollPos(): number;
  onScroll(listener: () => void): Disposer;
  /** The full text after the user pauses typing. */
  onChange(listener: (text: string) => void): Disposer;
  onPathChange(listener: (path: string | null) => void): Disposer;
  /** Puts the cursor on a position and brings it into view. */
  jumpTo(pos: number): void;
  text(): string;
  replaceRange(from: number, to: number, text: string): void;
  scrollTo(pos: number): void;
  path(): string | null;
}

export interface CommandSpec {
  id: string;
  name: string;
  run(): unknown;
}

export interface OutlineContext {
  active: ActiveDocument;
  ui: {
    notice(text: string, options?: NoticeOptions): void;
    copy(text: string): Promise<void>;
    /** Adds the command `<plugin id>:<id>`. */
    command(spec: CommandSpec): Disposer;
    /** Where floating elements of plugins live (inside the editor area). */
    floatingHost(): HTMLElement;
  };
  views: {
    /** What the main area shows: `kind` is `editor` while a note's editor is in front. */
    active(): { kind: string };
    onChange(listener: () => void): Disposer;
  };
  settings: {
    /** An application preference the plugin owns. */
    preference(key: string): unknown;
    setPreference(key: string, value: unknown): void;
  };
  lifecycle: { add(disposer: Disposer): Disposer };
}

/** A plugin's storage for one note (`ctx.storage.document(path)`). */
export interface DocumentStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  remove(key: string): Promise<void>;
}

export interface FoldContext {
  active: Pick<ActiveDocument, 'path' | 'onPathChange'>;
  editor: {
    view(): EditorView | null;
    registerExtension(extension: Extension): Disposer;
  };
  storage: { document(path: string | null): DocumentStore };
  settings: {
    get(): Promise<Record<string, unknown>>;
    set(patch: Record<string, unknown>): Promise<void>;
    onChange(listener: () => void): Disposer;
    defineSchema(fields: SettingField[]): void;
  };
  ui: Pick<OutlineContext['ui'], 'command' | 'floatingHost'>;
  lifecycle: { add(disposer: Disposer): Disposer };
}
