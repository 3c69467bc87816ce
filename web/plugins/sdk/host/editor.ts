// The editor for plugins: highlights and extensions in every shown editor, editor commands,
// the visible views and panes, and embedded editors.
import type { Extension } from '@codemirror/state';
import { RangeSetBuilder } from '@codemirror/state';
import { EditorView, ViewPlugin, Decoration, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { MarkdownEditor } from '../../../editor';
import { EDITOR_COMMANDS } from '../../../editor';
import type { SdkHost } from '../types';
import type { ActiveEvents } from './active-events';
import { workspacePathOf, type HostScope } from './scope';

/** Marks matches of a text or pattern in every editor showing the field. */
function highlightExtension(query: string | RegExp): Extension {
  const mark = Decoration.mark({ class: 'cm-plugin-highlight' });
  const build = (view: EditorView): DecorationSet => {
    const builder = new RangeSetBuilder<Decoration>();
    const pattern = typeof query === 'string' ? new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi') : new RegExp(query.source, query.flags.includes('g') ? query.flags : `${query.flags}g`);
    for (const { from, to } of view.visibleRanges) {
      const text = view.state.sliceDoc(from, to);
      pattern.lastIndex = 0;
      for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
        if (!m[0]) {
          pattern.lastIndex++;
          continue;
        }
        builder.add(from + m.index, from + m.index + m[0].length, mark);
      }
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = build(update.view);
    }
  }, { decorations: (v) => v.decorations });
}

/** An editor of its own inside a plugin's element. */
function embeddedEditor(options: unknown, config: ReturnType<HostScope['app']['editorConfig']>) {
  const o = (options ?? {}) as { parent?: unknown; text?: unknown; mode?: unknown; readOnly?: unknown; onChange?: unknown };
  if (!(o.parent instanceof HTMLElement)) throw new TypeError('editor.create 需要 parent 元素');
  const onChange = typeof o.onChange === 'function' ? (o.onChange as (text: string) => void) : null;
  const editor = new MarkdownEditor(o.parent, {}, onChange ? { onChange: (view) => onChange(view.state.doc.toString()) } : {}, undefined, config);
  editor.setState(editor.createState(typeof o.text === 'string' ? o.text : ''));
  if (o.mode === 'source') editor.setMode('source');
  if (o.readOnly === true) editor.setReadOnly(true);
  return {
    view: editor.view,
    getText: () => editor.text(),
    setText: (text: string) => editor.view.dispatch({ changes: { from: 0, to: editor.view.state.doc.length, insert: String(text) } }),
    focus: () => editor.focus(),
    destroy: () => editor.destroy(),
  };
}

export function editorHost({ app, workspaceOf }: HostScope, events: ActiveEvents): NonNullable<SdkHost['editor']> {
  return {
    highlight: (query) => events.addHighlight(highlightExtension(query)),
    setExtensions: (extensions) => events.setRegistered(extensions),
    runCommand: (name, view) => {
      const command = EDITOR_COMMANDS[name];
      if (!command) return false;
      return command(view);
    },
    runAppCommand: (id) => app.run(id),
    visibleViews: () => {
      const list: { id: string; view: EditorView; path: string | null; mode: string; focused: boolean; paneId: string }[] = [];
      const panes = [app.workbench.pane, app.workbench.split?.pane];
      panes.forEach((pane, index) => {
        if (!pane || pane.element.hidden) return;
        const view = pane.editor.view;
        list.push({ id: `view-${index}`, view, path: index === 0 ? workspacePathOf(app.doc) : null, mode: pane.editor.currentMode, focused: view.hasFocus, paneId: `pane-${index}` });
      });
      return list;
    },
    layout: () => ({ split: !!app.workbench.split?.pane, orientation: 'horizontal', ratio: 0.5, activePane: 'pane-0' }),
    openInPane: async (path, options) => {
      const workspace = workspaceOf();
      if (!workspace) throw new Error('当前没有可用的工作区（请先打开文档或文件夹）');
      const orientation = (options as { orientation?: unknown } | undefined)?.orientation === 'vertical' ? 'vertical' : 'horizontal';
      return app.workbench.openWorkspaceFileInSplit(workspace.id, /\.[a-z0-9]+$/i.test(path) ? path : `${path}.md`, { orientation });
    },
    focusPane: (paneId) => {
      if (!app.workbench.split) throw new Error('当前宿主不支持分屏打开');
      app.workbench.split.focusPane(paneId === 'pane-1' ? 1 : 0);
    },
    create: (options: unknown) => embeddedEditor(options, app.editorConfig()),
    closePane: (paneId) => {
      if (paneId === 'pane-1') app.workbench.split?.merge();
    },
    onViewChange: (listener) => events.viewChanged.add(listener),
  };
}
