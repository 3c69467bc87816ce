// The Appearance tab: colour mode, built-in themes with colour overrides, zoom, sidebar and
// status bar, fonts.
import { pairText } from '../i18n/texts';
import { cleanFontStack } from '../prefs';
import type { DialogControls } from './dialog';
import type { PrefsDialogHost } from '../prefs';
import { collapsibleGroup } from './tab-editor';
import { colorOverrides, openThemeSettings, themeCard } from './theme-panel';
import { commit, group, note, numberRow, row, segment, selectRow, showWhile, switchRow, textRow, whileShown } from '../prefs';
import { el } from '../ui/dom';
import { fontPicker } from './fonts';

export const SIDEBAR_STATUS_KEY = 'velk.prefs.sidebar-status.open';
const TREE_TYPES = [
  ['image', ['图片', 'Images']],
  ['pdf', ['PDF', 'PDF']],
  ['office', ['Office 文档', 'Office documents']],
  ['html', ['网页', 'HTML pages']],
] as const;

function builtinThemes(host: PrefsDialogHost, dialog: DialogControls): HTMLElement {
  const doc = host.document;
  const box = el(doc, 'div', 'prefs-builtin-themes');
  const panel = host.themes;
  const draw = () => {
    box.replaceChildren();
    if (!panel) return;
    const cards = el(doc, 'div', 'theme-cards');
    for (const theme of panel.themes().filter((t) => t.builtin)) {
      cards.append(themeCard(host, panel, theme, { openSettings: (t) => void openThemeSettings(host, panel, t, dialog) }));
    }
    box.append(cards, colorOverrides(host, panel));
  };
  draw();
  whileShown(box, 'velk:themes-changed', draw);
  return box;
}

function zoomRow(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const range = el(doc, 'input', 'pref-range');
  range.type = 'range';
  range.min = '60';
  range.max = '200';
  range.step = '10';
  const shown = el(doc, 'span', 'prefs-zoom-value');
  const reset = el(doc, 'button', 'pref-reset', '↺');
  reset.type = 'button';
  reset.title = pairText('恢复默认缩放（100%）', 'Restore default zoom (100%)');
  const sync = () => {
    const percent = Math.round(host.prefs.zoom * 100);
    range.value = String(percent);
    shown.textContent = `${percent}%`;
    reset.disabled = percent === 100;
  };
  const store = () => {
    host.setZoom(Number(range.value) / 100);
    sync();
  };
  range.addEventListener('input', () => {
    shown.textContent = `${range.value}%`;
    if (!host.platform.desktopApp) store();
  });
  // In the desktop app the web view re-zooms only once the pointer is released.
  range.addEventListener('change', store);
  range.addEventListener('pointerup', store);
  reset.addEventListener('click', () => {
    host.setZoom(1);
    sync();
  });
  sync();
  const tip = host.platform.desktopApp
    ? ([
        '放大或缩小整个界面与正文（60%–200%）。命令面板里的「放大 / 缩小 / 实际大小」调整的是同一个值，重启后保持。',
        'Scale the whole interface and text (60%–200%). Zoom In / Zoom Out / Actual Size in the command palette change the same value, and it survives restarts.',
      ] as const)
    : undefined;
  return row(doc, ['缩放比例', 'Zoom'], [range, shown, reset], tip ? { tip } : {});
}

function treeTypesRow(host: PrefsDialogHost): HTMLElement {
  const doc = host.document;
  const chips = el(doc, 'div', 'pref-chips');
  for (const [type, label] of TREE_TYPES) {
    const chip = el(doc, 'button', 'pref-button pref-chip', pairText(label[0], label[1]));
    chip.type = 'button';
    chip.setAttribute('aria-pressed', String(!host.prefs.treeHiddenTypes.includes(type)));
    chip.addEventListener('click', () => {
      const shown = chip.getAttribute('aria-pressed') !== 'true';
      chip.setAttribute('aria-pressed', String(shown));
      // Stored in the chips' order: the types not shown.
      const hidden = TREE_TYPES.map(([t]) => t).filter((_, i) => chips.children[i]!.getAttribute('aria-pressed') !== 'true');
      host.prefs.treeHiddenTypes = hidden;
      commit(host);
    });
    chips.append(chip);
  }
  return row(doc, ['文件树显示的文件类型', 'File types in the file tree'], [chips]);
}

/** The body line height divided by its font size, two decimals (1.6 when unreadable). */
export function effectiveLineHeight(doc: Document): number {
  const target = doc.querySelector<HTMLElement>('.cm-content, #write') ?? doc.body;
  const style = doc.defaultView?.getComputedStyle(target);
  const line = parseFloat(style?.lineHeight ?? '');
  const size = parseFloat(style?.fontSize ?? '');
  if (!Number.isFinite(line) || !Number.isFinite(size) || size <= 0) return 1.6;
  return Math.round((line / size) * 100) / 100;
}

export function buildAppearanceTab(host: PrefsDialogHost, dialog: DialogControls): HTMLElement {
  const doc = host.document;
  const { prefs, platform } = host;
  const section = el(doc, 'div');

  const appearance = segment(
    doc,
    [
      ['auto', 'Follow the system'],
      ['light', 'Always light'],
      ['dark', 'Always dark'],
    ] as const,
    prefs.appearance,
    (mode) => {
      host.setAppearance(mode);
      doc.defaultView?.dispatchEvent(new Event('velk:themes-changed'));
    },
  );
  appearance.dataset.key = 'appearance';
  section.append(group(doc, null, row(doc, 'Dark mode', [appearance])));
  section.append(group(doc, ['内置主题', 'Built-in themes'], builtinThemes(host, dialog)));
  section.append(group(doc, ['界面', 'Interface'], zoomRow(host)));

  const statusRows = [
    platform.mobile
      ? null
      : selectRow(host, ['状态栏位置', 'Status bar position'], 'statusbarLayout', [
          ['editor', ['跟随正文', 'Under editor']],
          ['full', ['通栏', 'Full width']],
        ]),
    platform.mobile ? null : switchRow(host, ['状态栏显示文档路径', 'Show document path in status bar'], 'statusbarPath'),
    switchRow(host, ['状态栏显示失效链接数量', 'Show unresolved link count in status bar'], 'statusbarUnresolved'),
  ].filter((r): r is HTMLElement => r !== null);
  const statusShown = () => statusRows.forEach((r) => showWhile(r, () => prefs.showStatusBar));
  section.append(
    collapsibleGroup(host, 'Sidebar & status bar', SIDEBAR_STATUS_KEY, [
      switchRow(host, 'Show status bar', 'showStatusBar', { onChange: statusShown }),
      ...statusRows,
      switchRow(host, ['目录文件计数', 'Folder file counts'], 'showFileCounts'),
      textRow(host, ['标题字段', 'Title field'], 'nameFields', { placeholder: 'title', onChange: () => host.refreshNames?.() }),
      selectRow(host, ['文件树名称', 'File tree names'], 'treeNameMode', [
        ['filename', ['文件名（默认）', 'File name (default)']],
        ['title', ['标题名', 'Title']],
        ['both', ['文件名 + 标题名', 'File name + title']],
      ]),
      switchRow(host, ['重命名文件时同步名称字段', 'Sync name field when renaming a file'], 'syncTitleOnRename'),
      treeTypesRow(host),
    ]),
  );
  statusShown();

  const preview = el(doc, 'div', 'prefs-font-preview');
  const sample = el(doc, 'p', undefined, pairText('正文示例：山高月小，水落石出。The quick brown fox.', 'Body sample: The quick brown fox jumps over the lazy dog. 山高月小'));
  const ui = el(doc, 'p', undefined, pairText('界面：侧栏 / 菜单 / 状态栏', 'Interface: sidebar / menu / status bar'));
  const code = el(doc, 'p', undefined, 'const answer = 42; // code');
  preview.append(sample, ui, code);
  const updatePreview = () => {
    sample.style.fontFamily = cleanFontStack(prefs.bodyFont) || 'var(--write-font, var(--text-font))';
    ui.style.fontFamily = cleanFontStack(prefs.uiFont) || 'var(--ui-font)';
    code.style.fontFamily = cleanFontStack(prefs.codeFont) || 'var(--monospace)';
  };
  updatePreview();
  const lineHeightNote = note(doc, [
    `行高设为 0 时跟随主题；当前生效行高约 ${effectiveLineHeight(doc)}。`,
    `Line height 0 follows the current theme; currently about ${effectiveLineHeight(doc)}.`,
  ]);
  section.append(
    group(
      doc,
      ['字体与排版', 'Fonts & typography'],
      preview,
      fontPicker(host, 'body', updatePreview),
      numberRow(host, ['字号（默认值跟随主题）', 'Font size (default follows theme)'], 'fontSize', { min: 10, max: 32, step: 1, unit: 'px' }),
      selectRow(host, 'Line width', 'lineWidth', [
        ['narrow', 'Narrow'],
        ['normal', 'Normal'],
        ['wide', 'Wide'],
        ['full', 'Full width'],
      ]),
      numberRow(host, 'Line height', 'lineHeight', { min: 0, max: 2.5, step: 0.1 }),
      lineHeightNote,
      switchRow(host, ['段落首行缩进', 'Indent first line of paragraphs'], 'firstLineIndent'),
      fontPicker(host, 'code', updatePreview),
      fontPicker(host, 'ui', updatePreview),
    ),
  );
  return section;
}
