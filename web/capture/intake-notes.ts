// Writing captures into notes: appended to the active editor as user input, or to a workspace
// note (open or not) through a queue per note, so captures arriving together all land.
import { EditorSelection } from '@codemirror/state';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { isOutlineDocument } from '../markdown/outline';
import type { InboxTarget } from '../daily';
import type { Workspace } from '../workspace';
import { imageAddition, plainAddition, taskAddition, type PreparedCapture } from './rules';
import type { KeyedQueue } from './serial';
import type { IntakeApp } from './intake-types';

/** The addition a prepared capture makes to a note's text. */
export function captureAddition(note: string, capture: PreparedCapture, outline: boolean): string {
  return capture.kind === 'plain' ? plainAddition(note, capture.text, outline) : taskAddition(note, capture.lines, outline);
}

export type NoteChange = { from: number; to: number; insert: string };

export function noteWriter(app: IntakeApp, doc: Document, notes: KeyedQueue) {
  const win = doc.defaultView;
  const refresh = () => {
    win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    app.sidebar?.refresh();
  };
  const openDocFor = (workspace: Workspace, path: string) =>
    app.docs.docs.find((d) => d.location.kind === 'workspace' && d.location.workspaceId === workspace.id && d.location.path === path) ?? null;
  const untitled = async (text: string) => {
    const created = app.docs.createUntitled(text);
    await app.workbench.activate(created);
    app.workbench.focusEditor();
    return created;
  };
  const activeOutline = (text: string) => {
    const location = app.doc?.location;
    if (location?.kind === 'workspace' && app.prefs.dailyMode !== 'document' && app.isDailyNotePath(location.path)) return true;
    return isOutlineDocument(text);
  };

  /** Appends to the active editor as user input, then saves a note that has a place. */
  const appendToActive = async (addition: (text: string, outline: boolean) => string) => {
    const view = app.view;
    const note = app.doc;
    if (!view || !note) return false;
    const text = view.state.doc.toString();
    const insert = addition(text, activeOutline(text));
    if (insert) {
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert }, selection: EditorSelection.cursor(end + insert.length), userEvent: 'input', scrollIntoView: true });
    }
    if (note.location.kind !== 'untitled') await app.workbench.save(note);
    app.workbench.update();
    return true;
  };

  /** NoteChanges a note of a workspace, open or not, one change per note at a time. */
  const changeNote = (target: InboxTarget, change: (text: string, outline: boolean) => NoteChange, userEvent = 'input') =>
    notes.run(`${target.workspace.id}\n${target.path}`, async () => {
      const open = openDocFor(target.workspace, target.path);
      const view = app.view;
      const apply = (text: string, c: NoteChange) => text.slice(0, c.from) + c.insert + text.slice(c.to);
      if (open && view && app.doc === open) {
        const text = view.state.doc.toString();
        const c = change(text, activeOutline(text));
        if (c.insert === '' && c.from === c.to) return;
        view.dispatch({ changes: c, selection: EditorSelection.cursor(c.from + c.insert.length), userEvent, scrollIntoView: true });
        await app.workbench.save(open);
      } else if (open && open.loaded) {
        const next = apply(open.text, change(open.text, target.outline));
        if (next === open.text) return;
        open.text = next;
        delete open.state;
        delete open.states;
        await app.workbench.save(open);
      } else {
        const text = (await target.workspace.readText(target.path)).replace(/\r\n?/g, '\n');
        const next = apply(text, change(text, target.outline));
        if (next === text) return;
        await target.workspace.writeText(target.path, next);
      }
      if (target.workspace.id === app.workspace?.id) refresh();
    });
  const appendToNote = (target: InboxTarget, addition: (text: string, outline: boolean) => string, userEvent: string) =>
    changeNote(target, (text, outline) => ({ from: text.length, to: text.length, insert: addition(text, outline) }), userEvent);

  return {
    untitled,
    appendToActive,
    methods: {
      appendCaptureToTarget(target: InboxTarget, capture: PreparedCapture): Promise<void> {
        return appendToNote(target, (text, outline) => captureAddition(text, capture, outline), 'input');
      },
      appendImageToTarget(target: InboxTarget, path: string): Promise<void> {
        return appendToNote(target, (text, outline) => imageAddition(text, path, outline), 'input.image');
      },
      /** Applies a computed change to a workspace note through the same per-note queue. */
      changeTarget(target: InboxTarget, change: (text: string) => NoteChange): Promise<void> {
        return changeNote(target, (text) => change(text));
      },
    },
  };
}
