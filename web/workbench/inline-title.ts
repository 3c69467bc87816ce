// The host side of the title drawn above a note's first line: when a pane gets one, its
// text and "last edited" line, and renaming the note when the title is edited (the rename
// rules: slashes and taken names refused, the extension kept, unsaved text saved first).
import { REFRESH_INDEXES_EVENT, type OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import type { InlineTitle } from './pane';
import { isOutlineNote, lastEditedText, renamedFileName, titleOfName } from './rules';
import type { Workbench } from './workbench';

/**
 * A note of a registered workspace (not a protected one) shown in the pane gets a title when
 * the preference asks for it or the note is an outline note.
 */
export function inlineTitleFor(bench: Workbench): InlineTitle | null {
  const doc = bench.doc;
  if (!doc || doc.id !== bench.shownId) return null;
  return inlineTitleOf(bench, doc);
}

/** The title of a note shown in a pane (either pane), or null. */
export function inlineTitleOf(bench: Workbench, doc: OpenDocument): InlineTitle | null {
  if (doc.location.kind !== 'workspace') return null;
  if (!bench.docs.workspaces.has(doc.location.workspaceId) || bench.isProtected(doc)) return null;
  const prefs = bench.host.prefs();
  if (!prefs.inlineTitle && !isOutlineNote(doc.text)) return null;
  const meta = prefs.inlineTitleMeta && doc.diskMtime !== undefined ? lastEditedText(doc.diskMtime, Date.now()) : '';
  return { title: titleOfName(doc.name), meta };
}

/** Renames a workspace note to a typed name; true when renamed. */
export async function renameNote(bench: Workbench, doc: OpenDocument, typed: string): Promise<boolean> {
  const location = doc.location;
  if (location.kind !== 'workspace') return false;
  // The application's rename keeps links, history, favourites and the recent list in step.
  if (bench.host.renamePath) {
    if (bench.isProtected(doc)) return false;
    const name = renamedFileName(typed, doc.name);
    if (!name) return false;
    if ('refused' in name) {
      bench.host.notice(uiText('name.noSlashes', "Names can't contain slashes."), { kind: 'error' });
      return false;
    }
    return bench.host.renamePath(location.workspaceId, location.path, name.name);
  }
  const workspace = bench.docs.workspaces.get(location.workspaceId);
  if (!workspace?.rename || bench.isProtected(doc)) return false;
  const result = renamedFileName(typed, doc.name);
  if (!result) return false;
  if ('refused' in result) {
    bench.host.notice(uiText('name.noSlashes', "Names can't contain slashes."), { kind: 'error' });
    return false;
  }
  const folder = location.path.includes('/') ? location.path.slice(0, location.path.lastIndexOf('/')) : '';
  const to = folder ? `${folder}/${result.name}` : result.name;
  try {
    if (to.toLowerCase() !== location.path.toLowerCase() && (await workspace.exists(to))) {
      bench.host.notice(pairText(`「${result.name}」已存在。`, `“${result.name}” already exists.`), { kind: 'error' });
      return false;
    }
    bench.stash();
    if (bench.isDirty(doc) && !(await bench.save(doc))) return false;
    await workspace.rename(location.path, to);
  } catch (error) {
    bench.host.error(error);
    return false;
  }
  bench.docs.renamed(workspace.id, location.path, to);
  await bench.docs.history.migrateAfterRename({ workspaceId: workspace.id, from: location.path, to, isFolder: false });
  bench.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
  return true;
}
