// The folder browser's settings as the plugin manager shows them below its row: a note on what
// switching it off hides, click-to-open, the default layout and the card size. They are the
// browser's own stored view settings; every change tells the open card views.
import { note, row, segment } from '../../../prefs';
import { el } from '../../../ui/dom';
import { BROWSER_PREFS_EVENT, CLICK_TO_OPEN_KEY, LAYOUT_KEY, readBrowserPrefs, SIZE_KEY } from './browser';
import type { BrowserLayout } from './layout';

const LAYOUTS = [
  ['cards', ['卡片', 'Cards']],
  ['list', ['列表', 'List']],
  ['masonry', ['瀑布流', 'Masonry']],
] as const satisfies readonly (readonly [BrowserLayout, readonly [string, string]])[];

const SIZES = [
  [160, ['小', 'Small']],
  [220, ['中', 'Medium']],
  [300, ['大', 'Large']],
  [400, ['特大', 'Extra large']],
] as const;

export function folderBrowserSettings(doc: Document, storage: Pick<Storage, 'getItem' | 'setItem'>): HTMLElement {
  const prefs = readBrowserPrefs(storage);
  const store = (key: string, value: string) => {
    try {
      storage.setItem(key, value);
    } catch {
      // Kept for this page only.
    }
    doc.defaultView?.dispatchEvent(new CustomEvent(BROWSER_PREFS_EVENT));
  };
  const click = el(doc, 'input', 'pref-switch');
  click.type = 'checkbox';
  click.dataset.key = CLICK_TO_OPEN_KEY;
  click.checked = prefs.clickToOpen;
  click.addEventListener('change', () => store(CLICK_TO_OPEN_KEY, click.checked ? '1' : '0'));
  const box = el(doc, 'div', 'folder-browser-settings');
  box.append(
    note(doc, ['关闭「文件夹浏览」后，文件树、路径面包屑和状态栏里的浏览入口都会隐藏。', 'Turning off Folder browsing also hides the browse entries in the file tree, path breadcrumbs and status bar.']),
    row(doc, ['点击文件夹进入浏览视图', 'Open folder view on click'], [click]),
    row(doc, ['默认布局', 'Default layout'], [segment(doc, LAYOUTS, prefs.layout, (layout) => store(LAYOUT_KEY, layout))]),
    row(doc, ['卡片大小', 'Card size'], [segment(doc, SIZES, prefs.size, (size) => store(SIZE_KEY, String(size)))]),
  );
  return box;
}
