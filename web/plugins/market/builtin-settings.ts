// The settings bodies of two built-in plugins on the Plugins page: the floating outline's
// appearance and the folder browser's layout, size and click behaviour.
import type { PrefsDialogHost } from '../../prefs';
import { group, note, row, segment, selectRow, showWhile, type Choice } from '../../prefs';
import { BROWSER_PREFS_EVENT, CLICK_TO_OPEN_KEY, LAYOUT_KEY, readBrowserPrefs, SIZE_KEY } from '../builtin/folder-cards/browser';
import type { BrowserLayout } from '../builtin/folder-cards/layout';
import { SETTINGS_EVENT as OUTLINE_SETTINGS_EVENT } from '../builtin/outline-rail/plugin';
import { RAIL_STATE_KEY } from '../builtin/outline-rail/state';
import { el } from './dom';
import type { OwnSettingsBodies } from './plugin-settings';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface BuiltinSettingsHost {
  dialog: PrefsDialogHost;
  storage: Store | null;
  announce(name: string): void;
}

/** "Outline appearance": every change is stored and announced; the collapsed form also drops the rail's state. */
export function outlineSettings(host: BuiltinSettingsHost): HTMLElement {
  const { dialog } = host;
  const changed = () => host.announce(OUTLINE_SETTINGS_EVENT);
  const iconOnly = () => dialog.prefs.outlineCollapsed === 'icon';
  const updates: (() => void)[] = [];
  const collapsed = selectRow(dialog, ['收起形态', 'Collapsed form'], 'outlineCollapsed', [
    ['auto', ['自动', 'Auto']], ['rail', ['刻度条', 'Ticks']], ['icon', ['悬浮图标', 'Floating icon']],
  ], {
    onChange: () => {
      try {
        host.storage?.removeItem(RAIL_STATE_KEY);
      } catch {
        // Storage that cannot be written keeps the old state; the rail copes with it.
      }
      updates.forEach((update) => update());
      changed();
    },
  });
  const position = selectRow(dialog, ['指示条位置', 'Rail side'], 'outlinePosition', [['left', ['左侧', 'Left']], ['right', ['右侧', 'Right']]], { onChange: changed });
  const hover = selectRow(dialog, ['刻度悬停', 'Tick hover'], 'outlineHover', [['tip', ['显示标题', 'Show heading']], ['panel', ['展开面板', 'Open panel']]], { onChange: changed });
  const ticks = selectRow(dialog, ['刻度长度', 'Tick length'], 'outlineTickLength', [['uniform', ['等长', 'Uniform']], ['level', ['按标题层级', 'By level']]], { onChange: changed });
  updates.push(showWhile(hover, () => !iconOnly()), showWhile(ticks, () => !iconOnly()));
  return group(dialog.document, ['大纲外观', 'Outline appearance'], collapsed, position, hover, ticks);
}

const LAYOUTS: readonly Choice<BrowserLayout>[] = [['cards', ['卡片', 'Cards']], ['list', ['列表', 'List']], ['masonry', ['瀑布流', 'Masonry']]];
const SIZES: readonly Choice<number>[] = [[160, ['小', 'Small']], [220, ['中', 'Medium']], [300, ['大', 'Large']], [400, ['特大', 'Extra large']]];

/** The folder browser's stored layout, card size and click behaviour; open views re-read them on the event. */
export function folderBrowserSettings(host: BuiltinSettingsHost): HTMLElement {
  const doc = host.dialog.document;
  const storage = host.storage;
  const current = storage ? readBrowserPrefs(storage) : { layout: 'cards' as BrowserLayout, size: 220, clickToOpen: false };
  const store = (key: string, value: string | null) => {
    try {
      if (value === null) storage?.removeItem(key);
      else storage?.setItem(key, value);
    } catch {
      // Nothing to keep it in: the choice holds until the page reloads.
    }
    host.announce(BROWSER_PREFS_EVENT);
  };
  const click = el(doc, 'input', 'pref-switch');
  click.type = 'checkbox';
  click.checked = current.clickToOpen;
  click.dataset.key = CLICK_TO_OPEN_KEY;
  click.addEventListener('change', () => store(CLICK_TO_OPEN_KEY, click.checked ? '1' : null));
  const layout = segment(doc, LAYOUTS, current.layout, (value) => store(LAYOUT_KEY, value));
  layout.dataset.key = LAYOUT_KEY;
  const size = segment(doc, SIZES, current.size, (value) => store(SIZE_KEY, String(value)));
  size.dataset.key = SIZE_KEY;
  return group(doc, null,
    note(doc, ['关闭「文件夹浏览」后，文件树、路径面包屑和状态栏里的浏览入口都会隐藏。', 'Turning off Folder browsing also hides the browse entries in the file tree, path breadcrumbs and status bar.']),
    row(doc, ['点击文件夹进入浏览视图', 'Open folder view on click'], [click]),
    row(doc, ['默认布局', 'Default layout'], [layout]),
    row(doc, ['卡片大小', 'Card size'], [size]));
}

/** The two bodies by plugin id. */
export function builtinSettingsBodies(host: BuiltinSettingsHost): OwnSettingsBodies {
  return {
    'velk.outline': () => outlineSettings(host),
    'velk.folder-browser': () => folderBrowserSettings(host),
  };
}
