// Reading mode: live mode plus read-only on every pane, with the key rules the
// shell applies while it is on. The shell owns the preference and the toasts;
// these helpers hold what happens to the editors and how keys are read.

import type { EditorMode, MarkdownEditor } from './markdown-editor';

export const readingModeTexts = {
  entered: ['阅读模式 · 全库只读，按 Esc 或 Ctrl+E 退出', 'Reading mode — read-only; press Esc or Ctrl+E to exit'],
  blocked: ['阅读模式下不能编辑，按 Esc 或 Ctrl+E 回到写作', 'Reading mode is read-only — press Esc or Ctrl+E to write'],
} as const;

export interface ReadingModePane {
  editor: MarkdownEditor;
  /** The pane's document is protected or locked. */
  locked: boolean;
}

/**
 * Puts every pane into reading mode or back. Entering answers the mode to
 * restore later (the current live/source choice); leaving restores `viewMode`.
 */
export function applyReadingMode(panes: readonly ReadingModePane[], on: boolean, root: HTMLElement,
  options: { hideImages: boolean; viewMode: EditorMode }): EditorMode {
  const remembered = panes[0]?.editor.modeName() ?? options.viewMode;
  root.classList.toggle('reading-mode', on);
  root.classList.toggle('hide-reading-images', on && options.hideImages);
  for (const pane of panes) {
    pane.editor.setMode(on ? 'live' : options.viewMode);
    pane.editor.setReadOnly(on || pane.locked);
    if (on && options.hideImages) pane.editor.refresh();
  }
  return on ? remembered : options.viewMode;
}

/** What a key does while reading mode is on: leave it, warn that editing is off, or nothing. */
export function readingModeKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>,
  focusInOverlay: boolean): 'exit' | 'blocked' | null {
  if (event.isComposing) return null;
  if (event.key === 'Escape') return focusInOverlay ? null : 'exit';
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  return event.key.length === 1 || /^\p{L}$/u.test(event.key) ? 'blocked' : null;
}

/** The view mode plugins are told. */
export function reportedViewMode(readingMode: boolean, outlineDocument: boolean, mode: EditorMode): string {
  return readingMode ? 'reading' : outlineDocument ? 'outline' : mode;
}
