// What the window shows about the active document: the document title, the title bar's
// workspace name and path tooltip, and the save-state indicator of the status bar.
import type { OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';

export const PRODUCT_NAME = 'Velk';

/** "• " when dirty + the name without ".md" + " — Velk"; an attachment keeps its full name. */
export function documentTitle(doc: Pick<OpenDocument, 'name' | 'location'> | null, dirty: boolean): string {
  if (!doc) return PRODUCT_NAME;
  const name = doc.location.kind === 'attachment' ? doc.name : doc.name.replace(/\.md$/i, '');
  return `${dirty ? '• ' : ''}${name} — ${PRODUCT_NAME}`;
}

/** The title bar's text and tooltip. */
export function titleBar(doc: Pick<OpenDocument, 'location'> | null, workspaceName: (id: string) => string | null): { text: string; tooltip: string } {
  if (!doc) return { text: PRODUCT_NAME, tooltip: '' };
  const location = doc.location;
  switch (location.kind) {
    case 'workspace':
    case 'attachment': {
      const name = workspaceName(location.workspaceId) ?? PRODUCT_NAME;
      return { text: name, tooltip: `${name} / ${location.path}` };
    }
    case 'desktop':
      return { text: PRODUCT_NAME, tooltip: location.path };
    case 'handle':
      return { text: PRODUCT_NAME, tooltip: uiText('doc.fileOnDisk', 'File on disk') };
    case 'untitled':
      return { text: PRODUCT_NAME, tooltip: uiText('doc.notSaved', 'Not saved yet') };
  }
}

export type SaveStateName = 'none' | 'readonly' | 'quiet' | 'dirty' | 'saved' | 'deleted';
export type SaveIcon = 'lock' | 'dot' | 'deleted' | null;

export interface SaveState {
  state: SaveStateName;
  icon: SaveIcon;
  label: string;
  title: string;
  /** The place the text is kept: the built-in library (browser storage) or a local file. */
  place?: 'browser' | 'file';
}

export interface SaveStateCase {
  kind: OpenDocument['location']['kind'];
  inLibrary: boolean;
  protected: boolean;
  /** Why a protected document is read-only when it is not a built-in one. */
  reason?: { label: string; title: string } | null;
  marked: boolean;
  dirty: boolean;
  /** Another program deleted the file; the text is only in the editor. */
  deleted?: boolean;
}

/** The indicator for the active document. */
export function saveState(c: SaveStateCase): SaveState {
  if (c.kind === 'attachment') return { state: 'none', icon: null, label: '', title: uiText('status.attachment', 'Attachment preview') };
  if (c.protected && c.reason) return { state: 'readonly', icon: 'lock', label: c.reason.label, title: c.reason.title };
  if (c.protected) {
    return {
      state: 'readonly',
      icon: 'lock',
      label: uiText('status.protected', 'Read-only · Built-in document'),
      title: uiText('status.protectedHint', 'Built-in documents are read-only; make an editable copy to annotate.'),
    };
  }
  if (c.marked) {
    return {
      state: 'readonly',
      icon: 'lock',
      label: uiText('status.readonlyMarked', 'Read-only · Locked'),
      title: uiText('status.readonlyMarkedHint', 'The front matter says readonly: true; click here to unlock.'),
    };
  }
  if (c.kind === 'untitled') return { state: 'none', icon: 'dot', label: '', title: uiText('status.noLocation', 'No location chosen yet') };
  if (c.deleted) {
    return {
      state: 'deleted',
      icon: 'deleted',
      label: uiText('status.deletedOnDisk', 'Deleted on disk'),
      title: uiText(
        'status.deletedOnDiskHint',
        'Another program deleted or moved this file; the text is still in the editor, and saving asks whether to re-create it.',
      ),
    };
  }
  const place = c.inLibrary ? 'browser' : 'file';
  const placeText = c.inLibrary ? uiText('status.browser', 'Browser storage') : uiText('status.localFile', 'Local file');
  if (c.dirty) return { state: 'dirty', icon: 'dot', label: '', title: `${uiText('status.unsaved', 'Unsaved')} · ${placeText}`, place };
  if (!c.inLibrary) return { state: 'quiet', icon: null, label: '', title: '' };
  return { state: 'saved', icon: 'dot', label: '', title: `${uiText('status.saved', 'Saved')} · ${placeText}`, place };
}

/** "Save changes to “{name}” before closing?" */
export function saveBeforeCloseText(name: string): string {
  return uiText('dialog.saveBeforeClose', 'Save changes to “{name}” before closing?').replace('{name}', name);
}

export function notMarkdownText(name: string): string {
  return uiText('file.notMarkdown', '“{name}” is not a Markdown file.').replace('{name}', name);
}

export function vanishedText(name: string): string {
  return pairText(`「${name}」已不在原来的位置，标签已关闭。`, `“${name}” is no longer there; the tab was closed.`);
}
