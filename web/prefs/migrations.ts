// One-time changes to stored preferences. Each runs once per profile: a
// marker key in local storage records that it ran.

import { isPlainObject } from '../platform/decode';
import type { KeyValueStorage } from './host';
import { headingSubmenuItem, removeCommandEverywhere, rowHasCommand, type ToolbarItem, type ToolbarProfile } from './toolbar-profiles';

/** Local-storage marker keys of the one-time migrations. */
export const MIGRATION_MARKERS = {
  inlineTitle: 'velk.inlineTitle.default-on',
  rightPanel: 'velk.layout.rightPanelCollapsed',
  lineHeight: 'velk.layout.lineHeightFollowTheme',
  properties: 'velk.properties.default-collapsed',
  webTheme: 'velk.web-theme-default',
  mobileFollowing: 'velk.mobile-following-off',
  outlineHeading: 'velk.toolbar.outline-heading',
  outlineTools: 'velk.toolbar.outline-tools',
  mindmapTitlebar: 'velk.toolbar.mindmap-titlebar',
  outlineMerged: 'velk.outline.merged',
} as const;

/** Themes that were retired, and the theme that replaces each. */
export const RETIRED_THEMES: Record<string, string> = {
  github: 'fjord',
  whitey: 'fjord',
  pixyll: 'fjord',
  newsprint: 'broadsheet',
  cards: 'index',
};

const OUTLINE_RAIL_STATE_KEY = 'velk.outline.rail.state';
const HEADING_IDS = new Set(['para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6']);

export class MarkerStore {
  constructor(private readonly storage: KeyValueStorage | undefined) {}

  has(key: string): boolean {
    try {
      return this.storage?.getItem(key) === '1';
    } catch {
      return false;
    }
  }

  set(key: string): void {
    try {
      this.storage?.setItem(key, '1');
    } catch {
      // A refused write only means the migration runs again next time.
    }
  }

  /** Runs the migration once: when the marker is absent, then writes it. */
  once(key: string, migrate: () => void): boolean {
    if (this.has(key)) return false;
    migrate();
    this.set(key);
    return true;
  }
}

/** The outline toolbars' rows, desktop and phone. */
export type OutlineToolbars = readonly [ToolbarProfile, ToolbarProfile];

function outlineRows(profiles: OutlineToolbars): ToolbarItem[][] {
  return profiles.flatMap((p) => [p.top.items, p.fixed.items]);
}

/** Every outline row without a heading command gets the heading menu. */
export function addMissingHeadingMenu(profiles: OutlineToolbars): void {
  for (const items of outlineRows(profiles)) {
    if (!rowHasCommand(items, (id) => HEADING_IDS.has(id))) items.push(headingSubmenuItem());
  }
}

/** Every outline row gets the quote command and, in its text menu if it has one, plain text. */
export function addOutlineTools(profiles: OutlineToolbars): void {
  for (const items of outlineRows(profiles)) {
    if (!rowHasCommand(items, 'para.quote')) {
      items.splice(Math.min(2, items.length), 0, { type: 'command', id: 'para.quote' });
    }
    if (!rowHasCommand(items, 'fmt.plain')) {
      const textMenu = items.find(
        (item) => item.type === 'submenu-item' && (item.submenu.name.includes('文字') || item.submenu.name.includes('Text')),
      );
      const target = textMenu?.type === 'submenu-item' ? textMenu.submenu.items : items;
      target.push({ type: 'command', id: 'fmt.plain' });
    }
  }
}

/** The mind-map button moved to the title bar: it leaves the outline toolbars. */
export function removeMindmapButtons(profiles: OutlineToolbars): void {
  for (const profile of profiles) {
    profile.top.items = removeCommandEverywhere(profile.top.items, 'view.mindmap');
    profile.fixed.items = removeCommandEverywhere(profile.fixed.items, 'view.mindmap');
  }
}

/** The floating outline became the rail's pinned, open state. */
export function mergeOutlineRailState(storage: KeyValueStorage | undefined): void {
  let state: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(OUTLINE_RAIL_STATE_KEY) ?? '{}');
    if (isPlainObject(parsed)) state = parsed;
  } catch {
    state = {};
  }
  try {
    storage?.setItem(OUTLINE_RAIL_STATE_KEY, JSON.stringify({ ...state, pinned: true, closed: false, hidden: false }));
  } catch {
    // Ignored: the rail keeps its old state.
  }
}
