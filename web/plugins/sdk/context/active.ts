// `context.active`: the document in the editor — reading it, moving in it, hearing of its
// changes and saves, and editing it with the `editor:insert` permission.
import { EditorView } from '@codemirror/view';
import { headingOutline } from '../../../markdown/syntax';
import { RELATIVE_PATH_ERROR, workspaceRelative } from '../vault';
import type { SaveResult } from '../types';
import { NO_DOCUMENT, unsupported, type ContextScope } from './scope';

/** The user event's kind as `onChange` reports it. */
export function changeSource(userEvent: string | null): string {
  if (!userEvent) return 'unknown';
  if (userEvent === 'undo' || userEvent === 'redo') return userEvent;
  if (userEvent === 'input.plugin.api') return 'api';
  if (userEvent.startsWith('input.plugin.')) return 'remote';
  if (userEvent === 'load' || userEvent.startsWith('set')) return 'load';
  if (/^(input|delete|move|select)\b/.test(userEvent)) return 'user';
  return 'unknown';
}

export interface TextChange {
  from: number;
  to?: number;
  insert?: string;
}

/** Clamps, sorts and checks a change list: overlapping changes are refused. */
export function normalizeChanges(changes: readonly TextChange[], length: number): { from: number; to: number; insert: string }[] {
  const clamp = (n: unknown) => Math.max(0, Math.min(length, Math.floor(Number(n) || 0)));
  const list = changes.map((change) => {
    const from = clamp(change.from);
    return { from, to: Math.max(from, clamp(change.to ?? from)), insert: String(change.insert ?? '') };
  }).sort((a, b) => a.from - b.from);
  for (let i = 1; i < list.length; i++) {
    if (list[i]!.from < list[i - 1]!.to) throw new Error('applyChanges: changes 必须升序且不重叠');
  }
  return list;
}

const active = ({ host }: ContextScope) => {
  if (!host.active) throw unsupported('当前文档');
  return host.active;
};

const viewOrThrow = ({ host }: ContextScope) => {
  const view = host.active?.view() ?? null;
  if (!view) throw new Error(NO_DOCUMENT);
  return view;
};

const edit = (view: EditorView, spec: Parameters<EditorView['dispatch']>[0]) => view.dispatch(spec);

/** `context.active`, in the order plugins have always seen its members. */
export function activeMembers(scope: ContextScope) {
  return {
    ...readingMembers(scope),
    ...movingMembers(scope),
    ...stateMembers(scope),
    ...savingMembers(scope),
    ...editingMembers(scope),
  };
}

function readingMembers({ host }: ContextScope) {
  return {
    path: () => host.active?.path() ?? null,
    text: () => host.active?.view()?.state.doc.toString() ?? '',
    cursor: () => {
      const view = host.active?.view();
      if (!view) return null;
      const pos = view.state.selection.main.head;
      const line = view.state.doc.lineAt(pos);
      return { line: line.number, ch: pos - line.from, pos };
    },
    selection: () => {
      const view = host.active?.view();
      if (!view) return null;
      const { from, to, empty } = view.state.selection.main;
      return { from, to, text: view.state.sliceDoc(from, to), empty };
    },
    headings: () => {
      const view = host.active?.view();
      if (!view) return [];
      return headingOutline(view.state.doc.toString().split('\n')).map((h) => ({ level: h.level, text: h.text, pos: h.offset, line: h.line }));
    },
    scrollPos: () => {
      const view = host.active?.view();
      if (!view) return 0;
      const top = view.scrollDOM.getBoundingClientRect().top - view.documentTop + 1;
      return view.lineBlockAtHeight(Math.max(0, top)).from;
    },
    scrollProgress: () => {
      const scroller = host.active?.view()?.scrollDOM;
      if (!scroller) return 0;
      const range = scroller.scrollHeight - scroller.clientHeight;
      return range > 0 ? Math.min(1, Math.max(0, scroller.scrollTop / range)) : 0;
    },
  };
}

function movingMembers(scope: ContextScope) {
  const { host, own, isolated, callable } = scope;
  const scrollTo = (pos: number) => {
    const view = viewOrThrow(scope);
    const at = Math.max(0, Math.min(view.state.doc.length, Math.floor(Number(pos) || 0)));
    if (at === 0) {
      edit(view, { selection: { anchor: 0 } });
      view.scrollDOM.scrollTop = 0;
      return;
    }
    edit(view, { selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 64 }) });
  };
  return {
    onScroll: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active(scope).onScroll(isolated('scroll', () => fn())));
    },
    scrollTo,
    jumpTo: (pos: number) => {
      const view = viewOrThrow(scope);
      const target = Math.max(0, Math.min(Math.floor(Number(pos) || 0), view.state.doc.length));
      host.active?.recordJump?.(view.state.selection.main.head, target);
      scrollTo(target);
      view.focus();
    },
  };
}

function stateMembers(scope: ContextScope) {
  const { host, own, isolated, callable } = scope;
  return {
    onChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      const handler = isolated('docChange', fn);
      if (fn.length >= 2) {
        return own(active(scope).onTransaction((change) => handler(change.text, {
          path: host.active?.path() ?? null,
          version: host.active?.version() ?? 0,
          changes: change.changes,
          source: changeSource(change.userEvent),
          userEvent: change.userEvent,
        })));
      }
      return own(active(scope).onText((text) => handler(text)));
    },
    version: () => host.active?.version() ?? 0,
    isDirty: () => host.active?.isDirty() ?? false,
    isReadOnly: () => (host.active?.view() ? host.active.isReadOnly() : true),
  };
}

function savingMembers(scope: ContextScope) {
  const { host, own, isolated, callable } = scope;
  return {
    save: async (): Promise<SaveResult> => {
      const save = host.active?.save;
      if (!save) throw unsupported('保存');
      return save();
    },
    saveAs: async (path?: string): Promise<SaveResult> => {
      const saveAs = host.active?.saveAs;
      if (!saveAs) throw unsupported('另存为');
      if (path === undefined) return saveAs();
      let relative: string;
      try {
        relative = workspaceRelative(path);
      } catch {
        return { ok: false, error: RELATIVE_PATH_ERROR };
      }
      return saveAs(relative);
    },
    onSave: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active(scope).onSave(isolated('save', (event) => fn(event))));
    },
    onPathChange: (callback: unknown) => {
      const fn = callable(callback, 'callback');
      return own(active(scope).onPathChange(isolated('pathChange', (path) => fn(path))));
    },
  };
}

function editingMembers(scope: ContextScope) {
  const { need } = scope;
  const insertText = (text: string) => {
    need('editor:insert');
    const view = viewOrThrow(scope);
    const range = view.state.selection.main;
    const insert = String(text ?? '');
    edit(view, {
      changes: { from: range.from, to: range.to, insert },
      selection: { anchor: range.from + insert.length },
      scrollIntoView: true,
      userEvent: 'input.plugin.api',
    });
  };
  return {
    insert: insertText,
    replaceSelection: insertText,
    replaceRange: (from: number, to: number, text: string) => {
      need('editor:insert');
      const view = viewOrThrow(scope);
      const length = view.state.doc.length;
      const a = Math.max(0, Math.min(length, Math.floor(Number(from) || 0)));
      const b = Math.max(a, Math.min(length, Math.floor(Number(to) || 0)));
      edit(view, { changes: { from: a, to: b, insert: String(text ?? '') }, userEvent: 'input.plugin.api' });
    },
    setText: (text: string) => {
      need('editor:insert');
      const view = viewOrThrow(scope);
      edit(view, { changes: { from: 0, to: view.state.doc.length, insert: String(text ?? '') }, userEvent: 'input.plugin.api' });
    },
    applyChanges: (changes: TextChange[], opts: { source?: string; userEvent?: string } = {}) => {
      need('editor:insert');
      const view = viewOrThrow(scope);
      const list = normalizeChanges(Array.isArray(changes) ? changes : [], view.state.doc.length);
      if (!list.length) return;
      edit(view, { changes: list, userEvent: opts.userEvent ?? `input.plugin.${opts.source ?? 'remote'}` });
    },
  };
}
