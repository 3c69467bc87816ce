// The plugin context the built-in plugins are written against: the active
// document, the interface, the views, the editor, per-document storage,
// settings and disposers. Nothing else of the program is reachable from a
// plugin, so a later plugin host can hand the same members over.

import type { Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { FloatingHandle, FloatingSpec } from './floating';

export type Disposer = () => void;

export interface DocumentHeading {
  level: number;
  text: string;
  /** Offset of the heading line's start. */
  pos: number;
  /** 0-based line. */
  line: number;
}

export interface ActiveDocument {
  /** The headings of the active note (all of them). */
  headings(): DocumentHeading[];
  /** The document position at the top edge of the view. */
  scrollPos(): number;
  onScroll(listener: () => void): Disposer;
  onChange(listener: () => void): Disposer;
  onPathChange(listener: (path: string | null) => void): Disposer;
  /** Puts the cursor on a position and brings it into view. */
  jumpTo(pos: number): void;
  text(): string;
  replaceRange(from: number, to: number, text: string): void;
  scrollTo(pos: number): void;
  path(): string | null;
}

export interface NoticeOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
}

export interface PluginInterface {
  notice(message: string, options?: NoticeOptions): void;
  copy(text: string): Promise<void>;
  /** Adds a command `<plugin id>:<id>`. */
  command(id: string, title: string, run: () => unknown): Disposer;
  /** Where floating elements of plugins live (inside the editor area). */
  floatingHost(): HTMLElement;
  /** A draggable card in the floating outline's style. */
  floating(spec: FloatingSpec): FloatingHandle;
}

export interface PluginViews {
  /** The kind of the active view: `editor`, or another name while no editor is shown. */
  active(): string;
  onChange(listener: () => void): Disposer;
}

export interface PluginEditor {
  registerExtension(extension: Extension): Disposer;
  view(): EditorView | null;
}

export interface DocumentStorage {
  get(path: string, key: string): unknown;
  set(path: string, key: string, value: unknown): void;
  remove(path: string, key: string): void;
}

export interface PluginSettings {
  get<T>(key: string, fallback: T): T;
  set(key: string, value: unknown): void;
  onChange(listener: () => void): Disposer;
  /** A value of the application's preferences. */
  preference(key: string): unknown;
  /** Writes an application preference, copies it into the live preferences and saves them. */
  setPreference(key: string, value: unknown): void;
}

export interface PluginContext {
  readonly id: string;
  readonly document: ActiveDocument;
  readonly ui: PluginInterface;
  readonly views: PluginViews;
  readonly editor: PluginEditor;
  readonly storage: DocumentStorage;
  readonly settings: PluginSettings;
  /** Runs when the plugin is disabled or unloaded. */
  register(disposer: Disposer): void;
}

export interface BuiltinPlugin {
  id: string;
  version: string;
  /** On unless the stored switches say otherwise. */
  defaultEnabled: boolean;
  activate(context: PluginContext): void;
}
