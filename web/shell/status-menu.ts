// The status bar's own menu (a right click on the bar): one checked row per status item a plugin
// put there, to hide or show it again, and a way to the interface settings.

import { pairText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';

export interface StatusMenuItem {
  key: string;
  name: string;
  element: HTMLElement;
}

export interface StatusMenuHost {
  items(): readonly StatusMenuItem[];
  /** The `pluginStatusItems` preference: false hides the item with that key. */
  visibility(): Readonly<Record<string, unknown>>;
  setVisibility(next: Record<string, unknown>): void;
  openInterfaceSettings(): void;
}

export function statusBarMenuItems(host: StatusMenuHost): MenuItem[] {
  const rows: MenuItem[] = host.items().map((item) => ({
    label: item.name,
    checked: host.visibility()[item.key] !== false,
    run: () => {
      const next = { ...host.visibility() };
      const show = next[item.key] === false;
      if (show) delete next[item.key];
      else next[item.key] = false;
      item.element.hidden = !show;
      host.setVisibility(next);
    },
  }));
  return [
    ...rows,
    ...(rows.length ? [{ separator: true }] : []),
    { label: pairText('界面设置…', 'Interface settings…'), run: () => host.openInterfaceSettings() },
  ];
}
