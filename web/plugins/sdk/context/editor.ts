// `context.editor`: CodeMirror itself and the editor views with `editor:direct`, highlights
// with `editor:highlight`, panes, embedded editors and editor commands.
import type { Extension } from '@codemirror/state';
import { EditorSelection, EditorState, StateField, StateEffect, Compartment, RangeSetBuilder } from '@codemirror/state';
import { EditorView, ViewPlugin, Decoration, WidgetType, keymap, MatchDecorator } from '@codemirror/view';
import { foldService, codeFolding, foldGutter, foldEffect, unfoldEffect, foldedRanges, foldable, foldKeymap } from '@codemirror/language';
import { workspaceRelative } from '../vault';
import type { Unsubscribe } from '../types';
import { unsupported, type ContextScope } from './scope';

const cm = {
  EditorView, ViewPlugin, Decoration, WidgetType, keymap, MatchDecorator, EditorSelection, EditorState, StateField, StateEffect,
  Compartment, RangeSetBuilder, foldService, codeFolding, foldGutter, foldEffect, unfoldEffect, foldedRanges, foldable, foldKeymap,
};

const editorHost = ({ host }: ContextScope) => {
  if (!host.editor) throw unsupported('编辑器');
  return host.editor;
};

/** Runs `fn` when the plugin holds `editor:direct`. */
const direct = <T>({ need }: ContextScope, fn: () => T): T => {
  need('editor:direct');
  return fn();
};

/** `context.editor`; `cm` stays a getter, so reading it is what asks for the permission. */
export function editorMembers(scope: ContextScope) {
  return {
    get cm() {
      scope.need('editor:direct');
      return cm;
    },
    ...viewMembers(scope),
    ...paneMembers(scope),
    ...extensionMembers(scope),
  };
}

function viewMembers(scope: ContextScope) {
  const { host, need, own, isolated, callable } = scope;
  return {
    highlight: (query: string | RegExp, opts?: unknown) => {
      need('editor:highlight');
      const highlight = host.editor?.highlight;
      if (!highlight) throw unsupported('高亮');
      return own(highlight(query, opts));
    },
    view: () => direct(scope, () => host.active?.view() ?? null),
    focusedView: () => direct(scope, () => host.active?.view() ?? null),
    onViewChange: (callback: unknown) => direct(scope, () => {
      const fn = callable(callback, 'callback');
      const handler = isolated('viewChange', () => fn(host.active?.view() ?? null));
      handler();
      const offs = [editorHost(scope).onViewChange?.(handler), host.active?.onPathChange(() => handler())].filter((off): off is Unsubscribe => !!off);
      return own(() => offs.forEach((off) => off()));
    }),
    visibleViews: () => direct(scope, () => host.editor?.visibleViews?.() ?? []),
    onViewsChange: (callback: unknown) => direct(scope, () => watchViews(scope, callable(callback, 'callback'))),
  };
}

/** Reports views added, removed, switched in mode or focused, at most once a frame. */
function watchViews(scope: ContextScope, fn: (...args: unknown[]) => unknown): Unsubscribe {
  const { host, own, isolated, later, cancelLater } = scope;
  const handler = isolated('viewsChange', fn);
  let last = new Map<string, { mode?: string; focused?: boolean }>();
  const snapshotViews = () => new Map(((host.editor?.visibleViews?.() ?? []) as { id: string; mode?: string; focused?: boolean }[]).map((v) => [v.id, v]));
  last = snapshotViews();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const check = () => {
    timer = null;
    const next = snapshotViews();
    for (const [id, view] of next) {
      const before = last.get(id);
      if (!before) handler({ type: 'added', view });
      else {
        if (before.mode !== view.mode) handler({ type: 'mode', viewId: id, mode: view.mode });
        if (view.focused && !before.focused) handler({ type: 'focused', viewId: id });
      }
    }
    for (const id of last.keys()) if (!next.has(id)) handler({ type: 'removed', viewId: id });
    last = next;
  };
  const schedule = () => {
    if (timer === null) timer = later(check, 16);
  };
  const offs = [editorHost(scope).onViewChange?.(schedule), host.active?.onPathChange(schedule)].filter((off): off is Unsubscribe => !!off);
  return own(() => {
    offs.forEach((off) => off());
    if (timer !== null) cancelLater(timer);
  });
}

function paneMembers(scope: ContextScope) {
  const { host } = scope;
  return {
    layout: () => direct(scope, () => host.editor?.layout?.() ?? { split: false, orientation: 'horizontal', ratio: 0.5, activePane: 'pane-0' }),
    focusPane: (paneId: string) => direct(scope, () => {
      if (!host.editor?.focusPane) throw unsupported('分屏打开');
      host.editor.focusPane(paneId);
    }),
    openInPane: (path: string, opts?: unknown) => direct(scope, () => {
      if (!host.editor?.openInPane) throw unsupported('分屏打开');
      return host.editor.openInPane(workspaceRelative(path), opts);
    }),
    closePane: (paneId: string) => direct(scope, () => {
      if (!host.editor?.closePane) throw unsupported('分屏打开');
      host.editor.closePane(paneId);
    }),
  };
}

function extensionMembers(scope: ContextScope) {
  const { host, page, pluginId, granted, need, own, log } = scope;
  const applyExtensions = () => {
    const all = [...page.extensions.values()].flat();
    editorHost(scope).setExtensions?.(all);
  };
  return {
    registerExtension: (extension: Extension | Extension[]) => direct(scope, () => {
      if (!host.editor?.setExtensions) throw unsupported('编辑器扩展注册');
      const added = Array.isArray(extension) ? extension : [extension];
      page.extensions.set(pluginId, [...(page.extensions.get(pluginId) ?? []), ...added]);
      applyExtensions();
      return own(() => {
        const rest = (page.extensions.get(pluginId) ?? []).filter((e) => !added.includes(e));
        if (rest.length) page.extensions.set(pluginId, rest);
        else page.extensions.delete(pluginId);
        applyExtensions();
      });
    }),
    create: (opts: unknown) => direct(scope, () => {
      if (!host.editor?.create) throw unsupported('嵌入式编辑器');
      const embedded = host.editor.create(opts);
      const destroy = embedded.destroy.bind(embedded);
      return Object.assign(embedded, { destroy: own(destroy) });
    }),
    runCommand: (name: string, ...args: unknown[]) => {
      if (name === 'view.readingMode' || name === 'view.focus') {
        if (!granted.has('views') && !granted.has('editor:insert')) throw new Error('插件未声明 views 或 editor:insert 权限');
        return host.editor?.runAppCommand?.(name) ?? false;
      }
      need('editor:insert');
      const view = host.active?.view() ?? null;
      if (!view || !host.editor?.runCommand) return false;
      try {
        return host.editor.runCommand(name, view, args) ?? false;
      } catch (error) {
        log.error(`[sdk] runCommand ${name}`, error);
        return false;
      }
    },
  };
}
