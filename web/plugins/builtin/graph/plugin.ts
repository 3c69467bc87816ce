// The built-in plugin `graph`: the local graph panel in the right panel and the global graph view.
import type { ActiveMembers, I18nMembers, LifecycleMembers, MetaMembers, StatusItem, UiMembers, VaultMembers, ViewsMembers } from '../sdk-members';
import type { VelkPluginContext } from '../../sdk/context';
import { builtinExtras } from '../app-extras';
import { GlobalGraphView, type WorkerLike } from './global-view';
import { LocalGraphPanel } from './local-panel';
import './graph.css';

export const GRAPH_MANIFEST = {
  id: 'graph',
  name: 'Local graph',
  nameI18n: { zh: '局部图谱', en: 'Local graph' },
  version: '2.1.0',
  category: 'visualization',
  permissions: ['vault:read', 'workspace', 'views'],
  defaultEnabled: false,
} as const;

export interface GraphContext {
  i18n: I18nMembers;
  meta: MetaMembers;
  active: Pick<ActiveMembers, 'path' | 'onPathChange' | 'onChange'>;
  vault: Pick<VaultMembers, 'list' | 'attachments'>;
  ui: Pick<UiMembers, 'command' | 'panel' | 'statusBar' | 'setWorkspaceLayout'>;
  views: Pick<ViewsMembers, 'register' | 'open'>;
  lifecycle: LifecycleMembers;
  openFile(path: string, options?: { newTab?: boolean }): unknown;
}

/** What the program adds beside the context: the file-type filter and the worker. */
export interface GraphExtras {
  hidden?(path: string): boolean;
  createWorker?(): WorkerLike;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

const defaultWorker = (): WorkerLike => new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' }) as unknown as WorkerLike;

export function activateGraph(ctx: GraphContext, extras: GraphExtras = {}): void {
  const t = (zh: string, en: string) => (ctx.i18n.language() === 'zh' ? zh : en);
  const hidden = extras.hidden ?? (() => false);
  const doc = document;
  const open = (path: string) => void ctx.openFile(path);

  let panel: LocalGraphPanel | null = null;
  ctx.ui.panel({
    id: 'graph',
    name: t('局部图谱', 'Local graph'),
    icon: 'git-fork',
    render: (container) => {
      panel ??= new LocalGraphPanel(doc, { meta: ctx.meta, active: ctx.active, t, hidden, open });
      if (panel.element.parentElement !== container) container.replaceChildren(panel.element);
      void panel.refresh();
    },
  });
  ctx.lifecycle.add(() => panel?.destroy());

  ctx.views.register({
    id: 'global',
    name: t('全局图谱', 'Global graph'),
    icon: 'orbit',
    render: (body) => {
      let status: StatusItem | null = ctx.ui.statusBar({ id: 'global-graph', text: t('图谱：读取中…', 'Graph: loading…') });
      const restore = ctx.ui.setWorkspaceLayout({ sidebar: false, rightPanel: false });
      const view = new GlobalGraphView(doc, {
        t,
        storage: extras.storage ?? doc.defaultView!.localStorage,
        open,
        status: (text) => status?.update({ text }),
        createWorker: extras.createWorker ?? defaultWorker,
        data: {
          graph: async () => ctx.meta.graph({}),
          pages: async () => ctx.meta.pages({ light: true }),
          files: async () => {
            const [notes, others] = await Promise.all([ctx.vault.list(), ctx.vault.attachments()]);
            return [...notes, ...others].map((f) => f.path);
          },
          hidden,
        },
      });
      body.replaceChildren(view.element);
      void view.load();
      // The graph follows the index: a view opened before it was ready, or a workspace switch.
      const offChange = ctx.meta.onChange(() => view.reloadSoon());
      return () => {
        offChange();
        view.destroy();
        restore();
        status?.();
        status = null;
      };
    },
  });

  ctx.ui.command({ id: 'open-global', name: t('打开全局图谱', 'Open global graph'), hotkey: 'Mod-Shift-g', run: () => ctx.views.open('global') });
}

export const graphPlugin = {
  manifest: GRAPH_MANIFEST,
  activate: (ctx: VelkPluginContext) => activateGraph(ctx as unknown as GraphContext, builtinExtras().graph ?? {}),
};
