// The built-in plugin `velk.outline`: the floating outline beside the text.

import { pairText } from '../../../i18n/texts';
import type { BuiltinPlugin, PluginContext } from '../context';
import { OutlineRail, type RailPreferences } from './rail';
import { RAIL_STYLES } from './styles';

export const REBUILD_DELAY_MS = 220;
export const SETTINGS_EVENT = 'velk:outline-settings-changed';

export function railPreferences(ctx: PluginContext): RailPreferences {
  const pref = (key: string) => ctx.settings.preference(key);
  return {
    position: pref('outlinePosition') === 'left' ? 'left' : 'right',
    tickLevel: pref('outlineTickLength') === 'level',
    hover: pref('outlineHover') === 'panel' ? 'panel' : 'tip',
    collapsed: typeof pref('outlineCollapsed') === 'string' ? pref('outlineCollapsed') as string : 'auto',
    wrap: pref('outlineWrapTitles') !== false,
  };
}

export const outlinePlugin: BuiltinPlugin = {
  id: 'velk.outline',
  version: '0.5.0',
  defaultEnabled: true,
  activate(ctx) {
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
      rail.setViewHidden(ctx.views.active() !== 'editor');
    };
    refresh();

    let timer: ReturnType<typeof setTimeout> | null = null;
    ctx.document.onChange(() => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        rail.rebuild();
      }, REBUILD_DELAY_MS);
    });
    ctx.document.onPathChange(() => refresh());
    ctx.document.onScroll(() => rail.markActive());
    ctx.views.onChange(() => rail.setViewHidden(ctx.views.active() !== 'editor'));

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

    ctx.ui.command('toggle', pairText('显示/隐藏大纲', 'Toggle outline'), () => {
      if (rail.hidden) rail.show();
      else rail.pin(!rail.pinned);
      return true;
    });
    ctx.ui.command('rail', pairText('大纲指示条', 'Outline Rail'), () => {
      rail.show();
      rail.pin(!rail.pinned);
      return true;
    });

    ctx.register(() => {
      if (timer) clearTimeout(timer);
      win.removeEventListener(SETTINGS_EVENT, onSettings);
      rail.destroy();
      style.remove();
    });
  },
};
