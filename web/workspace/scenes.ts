// The scene of a workspace: what the window showed when the user left it (the active
// document, the right panel, the sidebar tab and width), taken on switching away and put
// back on switching to it again.
import type { SceneRecord } from '../documents';

export const SIDEBAR_WIDTH_KEY = 'velk.sidebarWidth';
export const SIDEBAR_MIN = 180;
export const SIDEBAR_MAX = 600;
export const SIDEBAR_DEFAULT = 260;
export const SIDEBAR_TABS = ['files', 'search', 'tags', 'recent'] as const;

export interface RightPanelScene {
  open: boolean;
  tab?: string;
  regions?: unknown;
  ratio: number;
  width?: number;
}

/** The parts of the window a scene touches; the panels that are not built yet are absent. */
export interface SceneSurface {
  /** Carries the CSS variable `--sidebar-width`. */
  root: HTMLElement;
  storage?: Pick<Storage, 'setItem'> | null;
  rightPanel?(): RightPanelScene | null;
  applyRightPanel?(panel: RightPanelScene): void;
  sidebarTab?(): string | null;
  setSidebarTab?(tab: string): void;
  /** Re-fits the sidebar of a split window after its width changed. */
  adjustSplitSidebar?(): void;
}

/** The sidebar width now: values below the minimum (or none) read as the default. */
export function currentSidebarWidth(root: HTMLElement): number {
  const width = Number.parseFloat(root.style.getPropertyValue('--sidebar-width'));
  return Number.isFinite(width) && width >= SIDEBAR_MIN ? width : SIDEBAR_DEFAULT;
}

export function clampSidebarWidth(width: number): number {
  if (!Number.isFinite(width)) return SIDEBAR_DEFAULT;
  return Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(width)));
}

/**
 * The scene of the workspace being left. Its active document is the active one when that
 * belongs to the workspace, else the scene's earlier one while it still belongs there.
 */
export function captureScene(
  previous: SceneRecord | undefined,
  activeId: string | null,
  belongs: (docId: string) => boolean,
  surface: SceneSurface,
): SceneRecord {
  let sceneActive: string | null = null;
  if (activeId && belongs(activeId)) sceneActive = activeId;
  else if (previous?.activeId && belongs(previous.activeId)) sceneActive = previous.activeId;
  const scene: SceneRecord = { activeId: sceneActive, sidebarWidth: currentSidebarWidth(surface.root) };
  const panel = surface.rightPanel?.();
  if (panel) scene.rightPanel = { ...panel };
  else if (previous?.rightPanel) scene.rightPanel = previous.rightPanel;
  const tab = surface.sidebarTab?.();
  if (tab) scene.sidebarTab = tab;
  else if (previous?.sidebarTab) scene.sidebarTab = previous.sidebarTab;
  return scene;
}

/**
 * Puts a scene back. Answers the document id to activate: the scene's active document when
 * it is open in that workspace; otherwise the scene forgets it (null).
 */
export function applyScene(scene: SceneRecord, surface: SceneSurface, belongs: (docId: string) => boolean): string | null {
  if (scene.activeId && !belongs(scene.activeId)) scene.activeId = null;
  const panel = scene.rightPanel;
  if (panel && surface.applyRightPanel) {
    const ratio = typeof panel.ratio === 'number' && Number.isFinite(panel.ratio) ? panel.ratio : 0.5;
    surface.applyRightPanel({
      open: panel.open === true,
      ratio,
      ...(panel.tab !== undefined ? { tab: panel.tab } : {}),
      ...(panel.regions !== undefined ? { regions: panel.regions } : {}),
      ...(typeof panel.width === 'number' ? { width: panel.width } : {}),
    });
  }
  if (typeof scene.sidebarWidth === 'number') {
    const width = clampSidebarWidth(scene.sidebarWidth);
    surface.root.style.setProperty('--sidebar-width', `${width}px`);
    try {
      surface.storage?.setItem(SIDEBAR_WIDTH_KEY, String(width));
    } catch {
      // Not kept: the width still applies now.
    }
    surface.adjustSplitSidebar?.();
  }
  const tab = scene.sidebarTab;
  if (tab && (SIDEBAR_TABS as readonly string[]).includes(tab)) surface.setSidebarTab?.(tab);
  return scene.activeId;
}
