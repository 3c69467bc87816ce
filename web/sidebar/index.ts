// The sidebar folder's public surface: what other folders use of it.
export {
  enforceLayoutBudget,
  installSidebarShell,
  moveSidePanel,
  noteRowInfo,
  reconcilePanelPlacement,
  setSidebarOpen,
  sidebarMembers,
  sidebarShellHost,
  type SidebarMembers,
} from './shell/app-host';
export { type RowInfo } from './shell/file-list-model';
export { OutlinePane, recentViewOf, renderRecentPane } from './shell/panes';
export { CollectionMemory, relativeTime } from './shell/rules';
export { isSidebarTab, SidebarShell } from './shell/sidebar-shell';
export { OPERATION_MISSING } from './sidebar';
export {
  type TreeDecoration,
  type TreeDecorationProvider,
  type TreeItemRef,
  type TreeMenuProvider,
} from './tree-extensions';
export { hideableType, noteStem, sortChildren } from './tree-model';
export { TREE_ORDER_FILE, TREE_ORDER_KV_KEY, type TreeOrderBackend, TreeOrderStore } from './tree-order';
