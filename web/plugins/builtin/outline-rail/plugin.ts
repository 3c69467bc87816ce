// The built-in plugin `velk.outline`: the floating outline beside the text.

import { pairText } from '../../../i18n/texts';
import type { OutlineContext } from '../context';
import type { BuiltinPluginDefinition } from '../definition';
import { OutlineRail, type RailPreferences } from './rail';
import { RAIL_STYLES } from './styles';

export const SETTINGS_EVENT = 'velk:outline-settings-changed';

export function railPreferences(ctx: Pick<OutlineContext, 'settings'>): RailPreferences {
  const pref = (key: string) => ctx.settings.preference(key);
  return {
    position: pref('outlinePosition') === 'left' ? 'left' : 'right',
    tickLevel: pref('outlineTickLength') === 'level',
    hover: pref('outlineHover') === 'panel' ? 'panel' : 'tip',
    collapsed: typeof pref('outlineCollapsed') === 'string' ? pref('outlineCollapsed') as string : 'auto',
    wrap: pref('outlineWrapTitles') !== false,
  };
}

export const outlinePlugin: BuiltinPluginDefinition = {
  manifest: {
    id: 'velk.outline',
    name: 'Floating outline',
    nameI18n: { zh: '浮动大纲', en: 'Floating outline' },
    version: '0.5.0',
    category: 'navigation',
    permissions: ['workspace', 'editor:insert'],
    defaultEnabled: true,
  },
  activate(ctx: OutlineContext) {
    const host = ctx.ui.floatingHost();
    const doc = host.ownerDocument;
    const win = doc.defaultView!;
    const style = doc.createElement('style');
    style.dataset.plugin = 'velk.outline';
    style.textContent = RAIL_STYLES;
    doc.head.append(style);
    const coarse = win.matchMedia?.('(pointer: coarse)').matches ?? false;

    let prefs = railPreferences(ctx);
    const make = () => new OutlineRail(host, {
      ctx, prefs, coarse,
      storage: win.localStorage,
      setPreference: (key, value) => {
        ctx.settings.setPreference(key, value);
        win.dispatchEvent(new CustomEvent(SETTINGS_EVENT));
      },
    });
    let rail = make();
    const refresh = () => {
      rail.rebuild();
      rail.setViewHidden(ctx.views.active().kind !== 'editor');
    };
    refresh();

    // The context reports the text once the user pauses typing.
    ctx.active.onChange(() => rail.rebuild());
    ctx.active.onPathChange(() => refresh());
    ctx.active.onScroll(() => rail.markActive());
    ctx.views.onChange(() => rail.setViewHidden(ctx.views.active().kind !== 'editor'));

    const onSettings = () => {
      const next = railPreferences(ctx);
      const rebuild = next.position !== prefs.position || next.collapsed !== prefs.collapsed;
      prefs = next;
      if (rebuild) {
        rail.destroy();
        rail = make();
      } else {
        Object.assign(rail.options.prefs, next);
      }
      refresh();
      rail.show();
    };
    win.addEventListener(SETTINGS_EVENT, onSettings);

    ctx.ui.command({ id: 'toggle', name: pairText('显示/隐藏大纲', 'Toggle outline'), run: () => {
      if (rail.hidden) rail.show();
      else rail.pin(!rail.pinned);
      return true;
    } });
    ctx.ui.command({ id: 'rail', name: pairText('大纲指示条', 'Outline Rail'), run: () => {
      rail.show();
      rail.pin(!rail.pinned);
      return true;
    } });

    ctx.lifecycle.add(() => {
      win.removeEventListener(SETTINGS_EVENT, onSettings);
      rail.destroy();
      style.remove();
    });
  },
};
