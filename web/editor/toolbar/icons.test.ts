// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { defaultRowItems } from '../../prefs/toolbar-profiles';
import type { ToolbarItem } from '../../prefs/toolbar-profiles';
import { icon } from '../../ui/icons';
import { commandIcon } from './icons';

function faces(items: ToolbarItem[]): Array<[string, string | undefined]> {
  return items.flatMap((item): Array<[string, string | undefined]> => {
    if (item.type === 'command') return [[item.id, item.icon ?? commandIcon(item.id)]];
    if (item.type === 'submenu-item') return [[`submenu ${item.submenu.name}`, item.submenu.icon], ...faces(item.submenu.items)];
    return [];
  });
}

describe('toolbar icons', () => {
  it('every button of every default row has a drawn icon, not two letters of its title', () => {
    for (const kind of ['default', 'outline'] as const) {
      for (const phone of [false, true]) {
        for (const row of ['top', 'fixed', 'following'] as const) {
          for (const [what, name] of faces(defaultRowItems(row, phone, kind))) {
            expect(name, `${kind} ${phone ? 'phone' : 'desktop'} ${row}: ${what}`).toBeTruthy();
            expect(icon(name!).querySelector('svg'), `icon "${name}" for ${what}`).not.toBeNull();
          }
        }
      }
    }
  });
});
