// Opening a note or attachment named by a link or a search result: "path#anchor" is looked
// up in the active document's workspace first, then in every other one; a missing note is
// created on request; the anchor (a heading) or a line is then brought into view.
import { REFRESH_INDEXES_EVENT, type OpenDocument } from '../documents';
import { uiText } from '../i18n/texts';
import { isHtmlPath, isImagePath, isNotePath, isOfficePath, isPdfPath, isDocxPath, LIBRARY_ID } from '../workspace';
import type { Workspace } from '../workspace';
import type { OpenOptions, Workbench } from './workbench';

const LINE_TRIES = 20;
const LINE_TRY_MS = 80;
const LINE_MARGIN_PX = 40;

function splitAnchor(target: string): { path: string; anchor: string } {
  const hash = target.indexOf('#');
  return hash < 0 ? { path: target, anchor: '' } : { path: target.slice(0, hash), anchor: target.slice(hash + 1) };
}

/** The position of the heading whose text is the anchor (case and spacing ignored), or null. */
export function headingPosition(text: string, anchor: string): number | null {
  const wanted = anchor.trim().replace(/\s+/g, ' ').toLowerCase();
  if (!wanted) return null;
  let pos = 0;
  for (const line of text.split('\n')) {
    const m = /^#{1,6}[ \t]+(.*?)[ \t#]*$/.exec(line);
    if (m && m[1]!.replace(/\s+/g, ' ').toLowerCase() === wanted) return pos;
    pos += line.length + 1;
  }
  return null;
}

/** Whether the document is the note at that path (equal, or ending in "/" + the path). */
function isNoteAt(doc: OpenDocument | null, path: string): boolean {
  const location = doc?.location;
  if (!location || (location.kind !== 'workspace' && location.kind !== 'desktop')) return false;
  return location.path === path || location.path.endsWith(`/${path}`);
}

function searchOrder(bench: Workbench): Workspace[] {
  const docs = bench.docs;
  const active = bench.doc ? docs.workspaceOf(bench.doc) : null;
  const current = active ?? (docs.currentWorkspaceId ? (docs.workspaces.get(docs.currentWorkspaceId) ?? null) : null);
  const rest = [...docs.workspaces.values()].filter((w) => w !== current);
  return current ? [current, ...rest] : rest;
}

async function findNote(workspaces: Workspace[], path: string): Promise<Workspace | null> {
  for (const workspace of workspaces) {
    try {
      if (await workspace.exists(path)) return workspace;
    } catch {
      // an unreachable workspace is skipped
    }
  }
  return null;
}

function followAnchor(bench: Workbench, anchor: string): void {
  const doc = bench.doc;
  const pos = doc && anchor ? headingPosition(bench.pane?.editor.text() ?? doc.text, anchor) : null;
  if (pos !== null) bench.jumpTo(pos);
  else bench.focusEditor();
}

/** Opens the note or attachment a link names; null when nothing opened. */
export async function openVaultPath(bench: Workbench, target: string, options: OpenOptions = {}): Promise<OpenDocument | null> {
  const { path, anchor } = splitAnchor(target);
  if (!path) {
    followAnchor(bench, anchor);
    return bench.doc;
  }
  const docs = bench.docs;
  const asAttachment = isOfficePath(path) || isHtmlPath(path) || isDocxPath(path) || (!anchor && (isImagePath(path) || isPdfPath(path)));
  if (asAttachment) {
    const workspaceId = (bench.doc ? docs.workspaceOf(bench.doc)?.id : undefined) ?? LIBRARY_ID;
    return bench.openLocation({ kind: 'attachment', workspaceId, path }, options);
  }
  const notePath = isNotePath(path) ? path : `${path}.md`;
  const active = bench.doc;
  if (!options.newTab && active && isNoteAt(active, notePath)) {
    if (!bench.claimedByView(active)) followAnchor(bench, anchor);
    return active;
  }
  const order = searchOrder(bench);
  let workspace = await findNote(order, notePath);
  if (!workspace) {
    const first = order[0];
    if (!first) return null;
    const asked = await bench.host.confirm(
      uiText('file.createTitle', 'Create file'),
      `${uiText('file.createMissing', "This file doesn't exist yet. Create and open it?")}\n${notePath}`,
      uiText('file.createAction', 'Create'),
    );
    if (!asked) return null;
    await first.writeText(notePath, anchor ? `# ${anchor}\n` : '');
    first.invalidateTree?.();
    bench.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    bench.host.notice(`${uiText('wikilink.created', 'Created')} “${notePath}”`, { kind: 'success' });
    workspace = first;
  }
  const doc = await bench.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: notePath }, options);
  if (doc.id === bench.shownId) followAnchor(bench, anchor);
  return doc;
}

/** Opens the note and puts the cursor at the start of a line (0-based, clamped), near the top. */
export async function openPathAtLine(bench: Workbench, target: string, line: number, options: OpenOptions = {}): Promise<OpenDocument | null> {
  const doc = await openVaultPath(bench, target, options);
  if (!doc) return null;
  for (let i = 0; i < LINE_TRIES; i++) {
    const pane = bench.pane;
    if (pane && bench.shownId === doc.id) {
      const view = pane.view;
      const number = Math.max(1, Math.min(view.state.doc.lines, Math.floor(line) + 1));
      const at = view.state.doc.line(number).from;
      view.dispatch({ selection: { anchor: at }, effects: pane.scrollToTop(at, LINE_MARGIN_PX) });
      pane.focus();
      return doc;
    }
    await new Promise((resolve) => setTimeout(resolve, LINE_TRY_MS));
  }
  return doc;
}
