// The callbacks the shell gives each pane's editor: `EditorHost` for what the
// live preview and the widgets ask of the application, `EditorCallbacks` for
// what the editor reports. The host travels in a facet so every extension of
// a state reads the pane's current host.

import { Facet } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import type { WikiLinkProvider } from '../links/provider';
import type { SidenoteMode } from '../markdown-renderer';

export interface LinkOptions {
  newTab?: boolean;
}

export interface ImagePickOptions {
  currentSrc?: string;
  multiple?: boolean;
  gallery?: boolean;
}

export interface DroppedItem {
  path: string;
  kind: string;
  name: string;
}

/** Every member is optional: an absent member falls back to the default host's behaviour or does nothing. */
export interface EditorHost {
  /** A displayable address for an image reference of the pane's document (or a promise of one); null when none. */
  resolveImage?(reference: string): string | Promise<string | null> | null;
  openLink?(url: string, view: EditorView | null, options?: LinkOptions): void;
  openInternalLink?(target: string, view: EditorView | null, options?: LinkOptions): void;
  propertiesCollapsed?(): boolean;
  togglePropertiesCollapsed?(): void;
  showHeadingMarkers?(): boolean;
  inlineTitle?(): string;
  commitInlineTitle?(title: string): void;
  tags?(): string[];
  noteName?(): string;
  moveTextAcrossViews?(text: string, from: EditorView, to: EditorView, pos: number): boolean;
  propertiesDisplay?(): string;
  setPropertiesDisplay?(display: string): void;
  propertyTypes?(): Record<string, string>;
  setPropertyType?(key: string, type: string): void;
  suggestProperties?(key: string, query: string): string[];
  /** Keys or values from the workspace's property index, best first. */
  propertySuggest?(request: { kind: 'key' | 'value'; key?: string; query?: string; type?: string; exclude?: string }): { value: string; hint: string }[];
  imageWidthHabit?(): number | null;
  rememberImageWidth?(width: number): void;
  openTaskProperties?(lineStart: number): void;
  attachmentMenu?(target: string, range: { from: number; to: number }, point: { x: number; y: number }): void;
  pickImage?(options: ImagePickOptions): Promise<string[] | null>;
  pickExternalImage?(): Promise<string | null>;
  /** Opens the file an image reference of the pane's document shows (the attachment viewer). */
  openImageFile?(reference: string): void;
  runShortcut?(name: string): boolean;
  /** Opens a popup menu at an element or a client point (the shell's menu service). */
  openMenu?(items: import('../../ui/menu').MenuItem[], anchor: Element | { x: number; y: number }): void;
  /** Shows a short notice (the shell's toast). */
  notify?(message: string, kind: 'info' | 'success' | 'error'): void;
  /** What the pane knows of the workspace's links (wiki-link decorations, completion, embeds); none: every link resolves. */
  wikiLinks?: WikiLinkProvider;
  /** Saves and applies a boolean preference changed from inside the editor (code block toggles). */
  setPreference?(key: 'codeBlockLineNumbers' | 'codeBlockWrap', value: boolean): void;
}

export interface EditorCallbacks {
  onChange?(view: EditorView, update: ViewUpdate): void;
  onSelection?(view: EditorView): void;
  onFiles?(view: EditorView, files: File[], position: number | null, kind: 'drop' | 'paste'): boolean;
  onItemDrop?(view: EditorView, item: DroppedItem, position: number): boolean;
  onShortcut?(name: string): boolean;
  pasteTidy?(): boolean;
}

/** Opens a URL in a new browser window that cannot reach back to this page. */
export function openInNewWindow(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** The host used when a pane gives none: images as given, links in a new browser window without opener. */
export const defaultEditorHost: EditorHost = {
  resolveImage: (reference) => reference,
  openLink: (url) => openInNewWindow(url),
};

/** The pane's host; the last provided value wins, with the default host's members underneath. */
export const editorHostFacet = Facet.define<EditorHost, EditorHost>({
  combine: (values) => ({ ...defaultEditorHost, ...(values.length ? values[values.length - 1] : {}) }),
});

/**
 * Points an image element at the host's address for `src`; `onMissing` runs when the host
 * finds none (or throws). A promised address is awaited.
 */
export function setImageSource(image: HTMLImageElement, host: Pick<EditorHost, 'resolveImage'>, src: string, onMissing: () => void = () => undefined): void {
  let resolved: string | Promise<string | null> | null | undefined;
  try {
    resolved = host.resolveImage ? host.resolveImage(src) : src;
  } catch {
    resolved = null;
  }
  if (typeof resolved === 'string') image.src = resolved;
  else if (resolved) resolved.then((url) => (url ? (image.src = url) : onMissing()), onMissing);
  else onMissing();
}

/** Opens a wiki-link target through the host, falling back to `openLink`. */
export function openInternal(host: EditorHost, target: string, view: EditorView | null, options: LinkOptions): void {
  if (host.openInternalLink) host.openInternalLink(target, view, options);
  else host.openLink?.(target, view, options);
}

/** How the editor's own renders (copy as HTML, embedded notes) write sidenotes: margin unless its sidenotes are off. */
export const sidenoteRenderFacet = Facet.define<SidenoteMode, SidenoteMode>({
  combine: (values) => (values.length ? values[values.length - 1]! : 'margin'),
});

/** Runs an application shortcut by name for the editor's own key bindings; false lets the key fall through. */
export const shortcutRunnerFacet = Facet.define<(name: string) => boolean, (name: string) => boolean>({
  combine: (values) => (values.length ? values[values.length - 1]! : () => false),
});

/** Ends an input-method composition the view still believes is running (the pane's editor provides it). */
export const staleCompositionFacet = Facet.define<() => void, () => void>({
  combine: (values) => (values.length ? values[values.length - 1]! : () => undefined),
});
