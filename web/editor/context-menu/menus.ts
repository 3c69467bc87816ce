// The editor's context menus: the text menu at a document position, the
// callout menu on a callout header, and the pane menu.

import { EditorSelection, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText, shortcutLabel, uiText } from '../../i18n/texts';
import { registerIcons } from '../../ui/icons';
import { Bold, ClipboardPaste, ClipboardType, Copy, Highlighter, Italic, ListTodo, RemoveFormatting, Scissors, TextSelect } from 'lucide';
import type { MenuItem } from '../../commands';
import type { MenuSpec } from '../../commands';
import { attachmentLinkAt } from './attachment';
import { blockKindAt, cursorOnTask, inOrderedList } from '../commands/command-state';
import { copyBlockLink, type BlockLinkHost } from './block-link';
import { addCalloutContent, calloutAt, calloutBody, calloutHasBody, deleteCallout, setCalloutFold, setCalloutKind, type CalloutAt } from './callout';

export interface EditorMenuHost extends BlockLinkHost {
  /** Command entries for a menu description (the shell's `menuItems`). */
  items(specs: readonly MenuSpec[]): MenuItem[];
  insertCallout(view: EditorView, kind: string): void;
  prefs: { lineWidth: string; showLineNumbers: boolean; readingMode: boolean; propertiesDisplay?: string };
  setLineWidth(width: string): void;
  setPropertiesDisplay?(mode: string): void;
  toggleLineNumbers(): void;
  run(id: string): void;
  canGoBack(): boolean;
  goBack(): void;
  /** The workspace path a wiki target resolves to, or null. */
  resolveAttachment?(target: string): string | null;
  /** A wiki target resolves to a Markdown note. */
  isNote?(target: string): boolean;
  openAttachment?(path: string): void;
  /** Opens an address with the system (file:/// links). */
  openLink?(url: string): void;
  /** Shares the selection as an image card. */
  shareSelectionImage?(view: EditorView): void;
}

const SEP: MenuItem = { separator: true };

const QUICK_ICONS: Readonly<Record<string, string>> = {
  'edit.cut': 'scissors', 'edit.copy': 'copy', 'edit.paste': 'clipboard-paste', 'edit.pastePlain': 'clipboard-type',
  'edit.selectAll': 'text-select', 'fmt.clear': 'remove-formatting', 'fmt.strong': 'bold', 'fmt.emphasis': 'italic',
  'fmt.highlight': 'highlighter', 'para.taskList': 'list-todo',
};
registerIcons({
  scissors: Scissors, 'clipboard-paste': ClipboardPaste, 'clipboard-type': ClipboardType, 'text-select': TextSelect,
  'remove-formatting': RemoveFormatting, bold: Bold, italic: Italic, highlighter: Highlighter, 'list-todo': ListTodo, copy: Copy,
});

/** The fifteen callout kinds of the Insert menu, with their Chinese names and colours. */
export const CALLOUT_MENU_KINDS: readonly { kind: string; zh: string; en: string; color: string }[] = [
  { kind: 'note', zh: '笔记', en: 'Note', color: '#448aff' },
  { kind: 'abstract', zh: '摘要', en: 'Abstract', color: '#00b0ff' },
  { kind: 'info', zh: '信息', en: 'Info', color: '#00b8d4' },
  { kind: 'todo', zh: '待办', en: 'Todo', color: '#00b8d4' },
  { kind: 'tip', zh: '提示', en: 'Tip', color: '#00bfa5' },
  { kind: 'success', zh: '成功', en: 'Success', color: '#00c853' },
  { kind: 'question', zh: '问题', en: 'Question', color: '#64dd17' },
  { kind: 'warning', zh: '警告', en: 'Warning', color: '#ff9100' },
  { kind: 'failure', zh: '失败', en: 'Failure', color: '#ff5252' },
  { kind: 'danger', zh: '危险', en: 'Danger', color: '#ff1744' },
  { kind: 'bug', zh: 'Bug', en: 'Bug', color: '#f50057' },
  { kind: 'example', zh: '示例', en: 'Example', color: '#7c4dff' },
  { kind: 'quote', zh: '引用', en: 'Quote', color: '#9e9e9e' },
  { kind: 'important', zh: '重要', en: 'Important', color: '#8957e5' },
  { kind: 'caution', zh: '谨慎', en: 'Caution', color: '#da3633' },
];

const LINE_WIDTHS: readonly [string, string, string][] = [
  ['narrow', '窄', 'Narrow'],
  ['normal', '标准', 'Normal'],
  ['wide', '宽', 'Wide'],
  ['full', '满宽', 'Full width'],
];

const PROPERTY_DISPLAYS: readonly [string, string, string][] = [
  ['expanded', '展开', 'Expanded'],
  ['collapsed', '折叠', 'Collapsed'],
  ['hidden', '隐藏', 'Hidden'],
];

const FORMAT_MENU: readonly MenuSpec[] = [
  'fmt.strong', 'fmt.emphasis', 'fmt.underline', 'fmt.code', '-', 'fmt.strike', 'fmt.highlight', 'fmt.superscript', 'fmt.subscript',
  'fmt.comment', 'fmt.inlineMath', 'fmt.kbd', '-', 'fmt.link', '-', 'fmt.clear',
];
const HEADING_MENU: readonly MenuSpec[] = [
  'para.paragraph', 'para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6', 'para.headingUp', 'para.headingDown',
];
const PARAGRAPH_MENU: readonly MenuSpec[] = [
  'para.table', 'para.code', 'para.math', '-', 'para.quote', '-', 'para.orderedList', 'para.bulletList', 'para.taskList', '-',
  { label: 'Task Status', labelKey: 'menu.taskStatus', items: ['para.toggleTask', 'para.taskDone', 'para.taskUndone', '-', 'para.taskProperties'] },
  { label: 'List Indentation', labelKey: 'menu.listIndentation', items: ['para.indent', 'para.outdent'] },
  '-', 'para.insertBefore', 'para.insertAfter', '-', 'para.linkReference', 'para.footnote', '-', 'para.hr', 'para.toc', 'para.yaml',
];
const TIDY_MENU: readonly MenuSpec[] = [
  'format.typography', 'format.trimLineEnds', 'format.collapseBlankLines', 'format.removeBlankLines', 'format.padTables',
  'format.imageSize', 'image.downloadRemote', 'format.autoGallery', 'image.captionNumbering',
];

function run(view: EditorView, spec: TransactionSpec): void {
  view.dispatch(spec);
  view.focus();
}

/** Items choosing one value among a few, the current one checked. */
function choices(table: readonly [string, string, string][], current: string | undefined, choose: (value: string) => void): MenuItem[] {
  return table.map(([value, zh, en]) => ({ label: pairText(zh, en), checked: value === current, run: () => choose(value) }));
}

export function lineWidthMenuItems(host: EditorMenuHost): MenuItem[] {
  return choices(LINE_WIDTHS, host.prefs.lineWidth, (width) => host.setLineWidth(width));
}

export function propertiesDisplayMenuItems(host: EditorMenuHost): MenuItem[] {
  return [
    ...choices(PROPERTY_DISPLAYS, host.prefs.propertiesDisplay, (mode) => host.setPropertiesDisplay?.(mode))
      .map((item) => (host.setPropertiesDisplay ? item : { ...item, disabled: true })),
    SEP,
    ...host.items([{ command: 'file.propertiesOverview', labelKey: 'menu.propertiesOverview', label: 'Properties overview…' }]),
  ];
}

/** The callout menu for the callout whose header holds `pos`, or null when the line is no callout header. */
export function calloutContextItems(view: EditorView, host: EditorMenuHost, pos: number): MenuItem[] | null {
  const { state } = view;
  const callout = calloutAt(state, pos);
  if (!callout) return null;
  const readOnly = state.readOnly;
  const hasBody = calloutHasBody(state, callout);
  const fold = (marker: CalloutAt['fold'], zh: string, en: string): MenuItem => ({
    label: pairText(zh, en), checked: callout.fold === marker, disabled: readOnly, run: () => run(view, setCalloutFold(state, callout, marker)),
  });
  const header = state.doc.line(callout.line);
  const items: MenuItem[] = [
    fold('-', '折叠', 'Collapse'),
    fold('+', '展开', 'Expand'),
    fold('', '默认', 'Default'),
    SEP,
    {
      label: pairText('更换类型', 'Change type'),
      disabled: readOnly,
      submenu: CALLOUT_MENU_KINDS.map((k) => ({
        label: pairText(k.zh, k.en), swatch: k.color, checked: k.kind === callout.kind, run: () => run(view, setCalloutKind(state, callout, k.kind)),
      })),
    },
  ];
  if (!hasBody) items.push({ label: pairText('添加内容', 'Add content'), disabled: readOnly, run: () => run(view, addCalloutContent(state, callout)) });
  items.push(
    {
      label: pairText('编辑标题（源码）', 'Edit title (source)'),
      disabled: readOnly,
      run: () => run(view, { selection: EditorSelection.cursor(header.to), scrollIntoView: true }),
    },
    { label: pairText('复制内容', 'Copy content'), disabled: !hasBody, run: () => void copyCalloutContent(view, host, callout) },
    SEP,
    { label: pairText('删除 Callout', 'Delete callout'), danger: true, disabled: readOnly, run: () => run(view, deleteCallout(state, callout)) },
  );
  return items;
}

async function copyCalloutContent(view: EditorView, host: EditorMenuHost, callout: CalloutAt): Promise<void> {
  const body = calloutBody(view.state, callout);
  if (!body) {
    host.toast(pairText('这个 Callout 没有正文。', 'This callout has no content.'), { kind: 'info' });
    return;
  }
  try {
    await host.writeClipboard(body);
    host.toast(pairText('已复制 Callout 内容', 'Callout content copied'), { kind: 'success' });
  } catch {
    host.toast(pairText('复制失败，请手动选择内容。', 'Copy failed — select the content manually.'), { kind: 'error' });
  }
}

async function copyText(host: EditorMenuHost, text: string): Promise<void> {
  try {
    await host.writeClipboard(text);
  } catch {
    host.toast(pairText('复制失败', 'Copy failed'), { kind: 'error' });
  }
}

/** The Attachment submenu for an attachment link at `pos`, or null. */
function attachmentItems(view: EditorView, host: EditorMenuHost, pos: number): MenuItem[] | null {
  const link = attachmentLinkAt(view.state, pos, (target) => host.isNote?.(target) ?? false);
  if (!link) return null;
  const items: MenuItem[] = [];
  const path = link.kind === 'wiki' ? host.resolveAttachment?.(link.target) ?? null : null;
  if (path) {
    items.push(
      { label: pairText('打开附件', 'Open attachment'), disabled: !host.openAttachment, run: () => host.openAttachment?.(path) },
      { label: pairText('复制库内路径', 'Copy vault path'), run: () => void copyText(host, path) },
    );
  }
  if (link.kind === 'file') {
    items.push(
      { label: pairText('用系统打开', 'Open with system'), disabled: !host.openLink, run: () => host.openLink?.(link.target) },
      { label: pairText('复制文件链接', 'Copy file link'), run: () => void copyText(host, link.target) },
    );
  }
  items.push(
    { label: pairText('复制链接源码', 'Copy link source'), run: () => void copyText(host, view.state.sliceDoc(link.from, link.to)) },
    SEP,
    {
      label: pairText('移除链接', 'Remove link'),
      danger: true,
      disabled: view.state.readOnly,
      run: () => run(view, { changes: { from: link.from, to: link.to }, userEvent: 'delete.link' }),
    },
  );
  return items;
}

/** The text menu at `pos` (the selection is moved there first unless it already holds it). */
export function contextMenuItems(view: EditorView, host: EditorMenuHost, pos: number): MenuItem[] {
  const main = view.state.selection.main;
  if (pos < main.from || pos > main.to) view.dispatch({ selection: EditorSelection.cursor(pos) });
  const { state } = view;
  const empty = state.selection.main.empty;
  const quick = (ids: string[], row: number): MenuItem[] => host.items(ids).map((item) => ({
    ...item,
    quick: true,
    quickRow: row,
    icon: QUICK_ICONS[item.command ?? ''],
    label: item.shortcut ? `${item.label} (${shortcutLabel(item.shortcut)})` : item.label,
    disabled: item.disabled || (empty && (item.command === 'edit.cut' || item.command === 'edit.copy')),
  }));
  const kind = blockKindAt(state);
  const items: MenuItem[] = [
    ...quick(['edit.cut', 'edit.copy', 'edit.paste', 'edit.pastePlain', 'edit.selectAll'], 1),
    ...quick(['fmt.clear', 'fmt.strong', 'fmt.emphasis', 'fmt.highlight', 'para.taskList'], 2),
  ];
  if (cursorOnTask(state)) items.push(...host.items([{ command: 'para.taskProperties', labelKey: 'menu.taskProperties', label: 'Task properties…' }]));
  if (kind === 'bulletList' || kind === 'orderedList' || kind === 'taskList') {
    const numbering: MenuSpec[] = inOrderedList(state) ? ['list.restartNumbering', 'list.continueNumbering', '-'] : [];
    items.push(...host.items([{
      label: 'List', labelKey: 'menu.list',
      items: ['para.outdent', 'para.indent', '-', ...numbering, 'list.moveUp', 'list.moveDown', 'list.fold', 'list.unfold'],
    }]));
  }
  items.push(SEP, ...host.items(['edit.copyMarkdown']));
  const share = host.shareSelectionImage;
  if (!empty && share) items.push({ label: pairText('分享为图片', 'Share as image'), run: () => share(view) });
  items.push({ label: uiText('block.copyLink', 'Copy Block Link'), run: () => void copyBlockLink(view, host, pos) });
  const attachment = attachmentItems(view, host, pos);
  items.push(...host.items([{
    label: 'Image', labelKey: 'menu.image',
    items: ['fmt.imageLocal', 'fmt.imageRef', 'fmt.image', '-', 'gallery.insert', 'gallery.combine', '-', 'format.imageSize', 'format.autoGallery', 'image.downloadRemote'],
  }]));
  if (attachment) items.push({ label: pairText('附件', 'Attachment'), submenu: attachment });
  items.push(SEP, ...host.items([
    { label: 'Format', labelKey: 'menu.format', items: FORMAT_MENU },
    { label: 'Heading', labelKey: 'menu.heading', items: HEADING_MENU },
    { label: 'Paragraph', labelKey: 'menu.paragraph', items: PARAGRAPH_MENU },
  ]));
  const insert = host.items(['para.table']);
  insert.push({
    label: pairText('高亮块（Callout）', 'Callout block'),
    submenu: CALLOUT_MENU_KINDS.map((k) => ({
      label: pairText(k.zh, k.en), swatch: k.color, labelHint: pairText(k.en, ''), run: () => host.insertCallout(view, k.kind),
    })),
  });
  insert.push(...host.items(['para.code', 'para.math', 'fmt.imageLocal', 'fmt.imageRef', 'file.insertAttachment', 'para.hr', 'para.footnote', 'para.toc']));
  items.push({ label: uiText('menu.insert', 'Insert'), submenu: insert });
  items.push(...host.items([{ label: 'Tidy', labelKey: 'menu.tidy', items: TIDY_MENU }]));
  items.push(SEP, ...host.items(['view.source']), { label: pairText('行宽', 'Line width'), submenu: lineWidthMenuItems(host) });
  return items;
}

/** The menu of the editor pane outside the text. */
export function paneContextMenuItems(view: EditorView, host: EditorMenuHost): MenuItem[] {
  const scroller = view.scrollDOM;
  const atTop = scroller.scrollTop <= 1;
  const atBottom = scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop <= 1;
  return [
    { label: pairText('后退', 'Back'), disabled: !host.canGoBack(), run: () => host.goBack() },
    { label: pairText('行宽', 'Line width'), submenu: lineWidthMenuItems(host) },
    { label: pairText('属性显示', 'Properties display'), submenu: propertiesDisplayMenuItems(host) },
    { label: pairText('显示行号', 'Show line numbers'), checked: host.prefs.showLineNumbers, run: () => host.toggleLineNumbers() },
    host.prefs.readingMode
      ? { label: pairText('退出阅读模式', 'Exit reading mode'), run: () => host.run('view.readingMode') }
      : { label: pairText('阅读模式', 'Reading mode'), run: () => host.run('view.readingMode') },
    SEP,
    { label: pairText('滚动到顶部', 'Scroll to top'), disabled: atTop, run: () => scroller.scrollTo({ top: 0 }) },
    { label: pairText('滚动到底部', 'Scroll to bottom'), disabled: atBottom, run: () => scroller.scrollTo({ top: scroller.scrollHeight }) },
  ];
}
