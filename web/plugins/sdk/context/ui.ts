// `context.ui`: commands, panels, status items, editor menu items, dialogs, file-tree hooks,
// floating cards and the reading and focus view modes.
import { treeDecorationProvider, treeMenuProvider } from '../tree-hooks';
import type { MenuEntry } from './page';
import { unsupported, type ContextScope } from './scope';
import { statusBarMembers } from './status-bar';

/** Plugins that may show or activate their panel by default. */
const DEFAULT_PANEL_PLUGINS = new Set([
  'calendar', 'graph', 'velk.dataview', 'velk.tasks', 'velk.ai', 'velk.outline', 'velk.editing-toolbar',
  'velk.slash-commands', 'velk.sidenote', 'velk.workspace-replace',
]);

const uiHost = ({ host }: ContextScope) => {
  if (!host.ui) throw unsupported('界面');
  return host.ui;
};

/** `context.ui`, in the order plugins have always seen its members. */
export function uiMembers(scope: ContextScope) {
  return {
    ...commandMembers(scope),
    ...statusBarMembers(scope),
    ...menuMembers(scope),
    ...dialogMembers(scope),
    ...treeMembers(scope),
    ...floatingMembers(scope),
    ...layoutMembers(scope),
  };
}

interface PanelSpec {
  id: string;
  name: string;
  icon?: string;
  render: unknown;
  order?: number;
  defaultVisible?: boolean;
  defaultActive?: boolean;
}

function commandMembers(scope: ContextScope) {
  const { host, pluginId, log, own, measure, callable, displayName } = scope;
  return {
    command: (spec: { id: string; name: string; hotkey?: unknown; run: unknown }) => {
      const run = callable(spec?.run, 'run');
      const id = `${pluginId}:${spec.id}`;
      return own(uiHost(scope).addCommand({
        id,
        name: `${displayName()}: ${spec.name}`,
        pluginId,
        ...(spec.hotkey !== undefined ? { hotkey: spec.hotkey } : {}),
        run: () => measure(`command:${spec.id}`, () => run()),
      }));
    },
    panel: (spec: PanelSpec) => {
      const render = callable(spec?.render, 'render');
      const addPanel = host.ui?.addPanel;
      if (!addPanel) throw new Error('右侧栏不可用，无法注册面板');
      const id = `${pluginId}:${spec.id}`;
      const mayDefault = DEFAULT_PANEL_PLUGINS.has(pluginId);
      const off = own(addPanel(id, {
        name: spec.name,
        ...(spec.icon ? { icon: spec.icon } : {}),
        ...(spec.order !== undefined ? { order: spec.order } : {}),
        defaultVisible: mayDefault && spec.defaultVisible === true,
        defaultActive: mayDefault && spec.defaultActive === true,
        render: (container) => {
          try {
            measure(`panel:${spec.id}`, () => render(container, scope.context()));
          } catch (error) {
            log.error('[sdk] panel', spec.id, error);
          }
        },
      }));
      const offCommand = own(uiHost(scope).addCommand({
        id: `${id}.open`,
        name: `${displayName()}: ${spec.name}`,
        pluginId,
        run: () => host.ui?.openPanel?.(id),
      }));
      return own(() => {
        offCommand();
        off();
      });
    },
    openPanel: (id: string) => uiHost(scope).openPanel?.(`${pluginId}:${id}`),
  };
}

function menuMembers({ page, pluginId, own, measure, callable }: ContextScope) {
  return {
    menu: (spec: { label: string; icon?: string; when?: string; enabled?: () => boolean; run: unknown }) => {
      const run = callable(spec?.run, 'run');
      const entry: MenuEntry = {
        pluginId,
        label: spec.label,
        ...(spec.icon ? { icon: spec.icon } : {}),
        when: spec.when ?? 'editor',
        ...(typeof spec.enabled === 'function' ? { enabled: spec.enabled } : {}),
        run: () => measure(`menu:${spec.label}`, () => run()),
      };
      page.menuItems.push(entry);
      return own(() => {
        const at = page.menuItems.indexOf(entry);
        if (at >= 0) page.menuItems.splice(at, 1);
      });
    },
  };
}

function dialogMembers(scope: ContextScope) {
  const { host, pluginId, own } = scope;
  return {
    notice: (text: string, opts: { kind?: string; timeout?: number } = {}) => {
      const kind = opts.kind === 'error' || opts.kind === 'success' || opts.kind === 'warning' ? opts.kind : 'info';
      uiHost(scope).notice(String(text ?? ''), { kind, timeout: opts.timeout ?? 4000 });
    },
    input: async (opts: { title?: string; label?: string; value?: string; placeholder?: string; validate?: (value: string) => unknown } = {}) => {
      const input = host.ui?.input;
      if (!input) throw unsupported('输入框');
      let label = opts.label;
      let value = opts.value;
      for (;;) {
        const answer = await input({ ...opts, ...(label !== undefined ? { label } : {}), ...(value !== undefined ? { value } : {}) });
        if (answer === null || typeof opts.validate !== 'function') return answer;
        const problem = await opts.validate(answer);
        if (!problem) return answer;
        label = String(problem);
        value = answer;
      }
    },
    confirm: async (opts: { title?: string; message?: string; confirmLabel?: string; danger?: boolean } = {}) => {
      const confirm = host.ui?.confirm;
      if (!confirm) throw unsupported('确认框');
      return confirm(opts);
    },
    quickPick: (opts: unknown) => {
      const pick = host.ui?.quickPick;
      if (!pick) throw unsupported('快速选择面板');
      const handle = pick(opts);
      own(() => handle.close());
      return handle;
    },
    matchesShortcut: (key: string) => host.ui?.matchesShortcut?.(key, pluginId) ?? false,
    copy: async (text: string) => {
      const copy = host.ui?.copy;
      if (!copy) throw unsupported('剪贴板');
      await copy(String(text ?? ''));
    },
  };
}

function treeMembers({ host, pluginId, doc, own, guarded }: ContextScope) {
  return {
    fileTreeMenu: (spec: unknown) => {
      const add = host.ui?.fileTreeMenu;
      if (!add) throw unsupported('文件树菜单');
      return own(add(pluginId, treeMenuProvider(spec, guarded)));
    },
    decorateFileTree: (spec: unknown) => {
      const decorate = host.ui?.decorateFileTree;
      if (!decorate || !doc) throw unsupported('文件树装饰');
      const handle = decorate(pluginId, treeDecorationProvider(spec, guarded, doc));
      const off = own(() => handle.dispose());
      return Object.assign(off, { refresh: () => handle.refresh() });
    },
    searchReplace: (bridge: unknown) => {
      const set = host.ui?.searchReplace;
      if (!set) throw unsupported('查找替换');
      return own(set(bridge, pluginId));
    },
  };
}

function floatingMembers({ host, own }: ContextScope) {
  return {
    floating: (spec: { scope?: string } & Record<string, unknown>) => {
      const floating = host.ui?.floating;
      if (!floating) throw unsupported('浮动卡片');
      const card = floating(spec, spec?.scope === 'app' ? 'app' : 'editor');
      const destroy = card.destroy.bind(card);
      return Object.assign(card, { destroy: own(destroy) });
    },
    floatingHost: () => {
      const floatingHost = host.ui?.floatingHost;
      if (!floatingHost) throw unsupported('浮动卡片');
      return floatingHost();
    },
  };
}

function layoutMembers({ host, need, own, isolated, callable }: ContextScope) {
  return {
    viewMode: () => host.ui?.viewMode?.() ?? { reading: false, focus: false },
    setViewMode: (mode: { reading?: boolean; focus?: boolean }) => {
      need('views');
      if (!host.ui?.setViewMode) throw unsupported('视图模式');
      host.ui.setViewMode(mode);
    },
    onViewModeChange: (callback: unknown) => {
      need('views');
      const fn = callable(callback, 'callback');
      if (!host.ui?.onViewModeChange) throw unsupported('视图模式');
      return own(host.ui.onViewModeChange(isolated('viewMode', (mode) => fn(mode))));
    },
    setWorkspaceLayout: (layout: { sidebar?: boolean; rightPanel?: boolean }) => {
      if (!host.ui?.setWorkspaceLayout) throw unsupported('布局调整');
      return own(host.ui.setWorkspaceLayout(layout));
    },
    notify: async (opts: { title: string; body?: string }) => {
      if (!host.ui?.notify) throw unsupported('系统通知');
      await host.ui.notify(opts);
    },
    requestNotificationPermission: async () => host.ui?.requestNotificationPermission?.() ?? false,
  };
}
