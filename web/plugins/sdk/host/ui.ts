// The application's interface for plugins: commands, the right panel, status items, toasts
// and dialogs, the file tree, floating cards, layout and view modes, notifications and
// opening files.
import { pairText } from '../../../i18n/texts';
import { copyText } from '../../../platform/copy-text';
import { sendNotification } from '../../../platform/facilities';
import type { VelkApp } from '../../../shell/app';
import { floatingCard, type FloatingSpec } from '../../builtin/floating';
import type { StatusItemList } from '../status-items';
import type { PanelRegistration, SdkHost } from '../types';
import type { HostScope } from './scope';
import { viewModeHost } from './view-mode';

type UiHost = NonNullable<SdkHost['ui']>;

export function uiHost(scope: HostScope, statusItems: StatusItemList): UiHost {
  const modes = viewModeHost(scope);
  return {
    ...registrationHost(scope, statusItems),
    ...dialogHost(scope),
    ...treeHost(scope),
    ...layoutHost(scope),
    viewMode: modes.viewMode,
    setViewMode: modes.setViewMode,
    onViewModeChange: modes.onViewModeChange,
    notify: (options) => sendNotification(options),
    requestNotificationPermission: async () => true,
    openFile: async (target, options) => {
      const workspace = scope.workspaceOf();
      if (!workspace) throw new Error('当前没有可用的工作区（请先打开文档或文件夹）');
      const [path] = target.split('#');
      const file = /\.[a-z0-9]+$/i.test(path!) ? path! : `${path}.md`;
      await scope.app.workbench.openWorkspaceFile(workspace.id, file, options.newTab ? { newTab: true } : {});
      if (typeof options.line === 'number' && scope.app.view) {
        const line = scope.app.view.state.doc.line(Math.min(options.line + 1, scope.app.view.state.doc.lines));
        scope.app.workbench.jumpTo(line.from);
      }
    },
  };
}

/** Commands, panels and status items. */
function registrationHost({ app, parts, registry }: HostScope, statusItems: StatusItemList): Pick<UiHost, 'addCommand' | 'addPanel' | 'openPanel' | 'statusBar' | 'statusItemVisible' | 'registerStatusItem'> {
  return {
    addCommand: (record) => {
      registry.registerCommand({ id: record.id, name: record.name, callback: record.run, pluginId: record.pluginId, ...(record.hotkey !== undefined ? { hotkey: record.hotkey } : {}) });
      return () => {
        if (registry.getCommand(record.id)?.pluginId === record.pluginId) registry.unregisterCommand(record.id);
      };
    },
    addPanel: (id: string, spec: PanelRegistration) => {
      const panel = parts.rightPanel;
      if (!panel) throw new Error('右侧栏不可用，无法注册面板');
      panel.addPanel(id, spec);
      return () => panel.removePanel(id);
    },
    openPanel: (id: string) => parts.rightPanel?.openPanel(id),
    statusBar: () => app.layout?.statusRight ?? null,
    statusItemVisible: (key) => app.prefs.pluginStatusItems?.[key] !== false,
    registerStatusItem: (key, name, element) => statusItems.register(key, name, element),
  };
}

/** Toasts, input and confirm dialogs, the quick pick, shortcuts and the clipboard. */
function dialogHost({ app, doc }: HostScope): Pick<UiHost, 'notice' | 'input' | 'confirm' | 'quickPick' | 'matchesShortcut' | 'copy'> {
  return {
    notice: (text, options) => void app.toast(text, options),
    input: (options) => app.prompt(options.title ?? '', options.label ?? '', options.value ?? '', options.placeholder ? { placeholder: options.placeholder } : {}),
    confirm: (options) => app.confirm(options.title ?? '', options.message ?? '', options.confirmLabel ?? pairText('确定', 'OK'), options.danger === true),
    quickPick: (options: unknown) => {
      return app.palette.quickPick(options as Parameters<VelkApp['palette']['quickPick']>[0]);
    },
    matchesShortcut: (key, pluginId) => app.matchesShortcut(key, pluginId),
    copy: (text) => copyText(text, doc),
  };
}

/** File-tree menus and decorations, and the search-and-replace bridge. */
function treeHost({ app }: HostScope): Pick<UiHost, 'fileTreeMenu' | 'decorateFileTree' | 'searchReplace'> {
  return {
    fileTreeMenu: (_pluginId, provider) => {
      if (!app.sidebar) throw new Error('当前宿主不支持文件树菜单');
      return app.sidebar.extensions.addMenu(provider);
    },
    decorateFileTree: (_pluginId, provider) => {
      const tree = app.sidebar?.extensions;
      if (!tree) throw new Error('当前宿主不支持文件树装饰');
      return { refresh: () => tree.refresh(), dispose: tree.addDecoration(provider) };
    },
    searchReplace: (bridge, owner) => app.setSearchReplaceBridge(bridge as never, owner),
  };
}

/** Floating cards and hiding the sidebar or the right panel for a while. */
function layoutHost({ app, parts, win, doc }: HostScope): Pick<UiHost, 'floating' | 'floatingHost' | 'setWorkspaceLayout'> {
  return {
    floating: (spec, scope) => {
      const card = floatingCard(spec as FloatingSpec, scope === 'app' ? app.layout?.root ?? doc.body : app.layout?.workArea ?? doc.body, win.localStorage);
      return card;
    },
    floatingHost: () => app.layout?.workArea ?? doc.body,
    setWorkspaceLayout: (layout) => {
      const sidebarShown = () => app.sidebar !== null && !app.sidebar.element.hidden;
      const panelShown = () => parts.rightPanel !== undefined && !(parts.rightPanel as unknown as { element: HTMLElement }).element.hidden;
      const hidSidebar = layout.sidebar === false && sidebarShown();
      const hidPanel = layout.rightPanel === false && panelShown();
      if (hidSidebar) app.run('view.sidebar');
      if (hidPanel) app.run('view.rightPanel');
      return () => {
        if (hidSidebar && !sidebarShown()) app.run('view.sidebar');
        if (hidPanel && !panelShown()) app.run('view.rightPanel');
      };
    },
  };
}
