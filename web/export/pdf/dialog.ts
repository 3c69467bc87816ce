// The print dialog: page setup, header and footer, and advanced options. Confirming saves
// the page-setup preferences; the caller then prints or exports.
import { pairText, uiLanguage, type TextPair } from '../../i18n/texts';
import type { Preferences } from '../../prefs';
import { modal } from '../../ui/modal';
import { themeDisplayName, type ThemeRecord } from '../../themes';
import { clampMargin, PAPER_SIZES, paperSize, type PaperSize } from './spec';
import './print-dialog.css';
import { el } from '../../ui/dom';

export type PrintMode = 'print' | 'pdf';

export type PrintDialogPreferences = Pick<
  Preferences,
  | 'pdfPageSize' | 'pdfMargins' | 'pdfMargin' | 'pdfTheme' | 'pdfAuthor' | 'pdfHeader' | 'pdfFooter' | 'pdfPageBreakH1'
  | 'pdfYamlOverride' | 'pdfExtraHtml' | 'pdfOpenAfterExport' | 'exportIncludeTheme' | 'exportHeadingNumbers'
>;

export interface PrintDialogOptions {
  mode: PrintMode;
  prefs: PrintDialogPreferences;
  themes: readonly ThemeRecord[];
  /** The note's front-matter author (the Author field's start when `pdfAuthor` is empty). */
  noteAuthor: string;
  /** "Open the PDF after export" is offered (PDF mode in the desktop shell). */
  offerOpenAfter: boolean;
  document?: Document;
}

const t = (pair: TextPair) => pairText(pair);
const T = {
  print: { zh: '打印', en: 'Print' },
  exportPdf: { zh: '导出 PDF', en: 'Export PDF' },
  page: { zh: '页面', en: 'Page' },
  paper: { zh: '纸张', en: 'Paper' },
  margins: { zh: '页边距 (mm)', en: 'Margins (mm)' },
  top: { zh: '上', en: 'Top' },
  right: { zh: '右', en: 'Right' },
  bottom: { zh: '下', en: 'Bottom' },
  left: { zh: '左', en: 'Left' },
  includeTheme: { zh: '使用当前主题的颜色与字体', en: "Use the current theme's colours and fonts" },
  exportTheme: { zh: '导出主题', en: 'Export theme' },
  currentTheme: { zh: '跟随当前主题', en: 'Current theme' },
  numbers: { zh: '标题自动编号（1 / 1.1 / 1.1.1）', en: 'Auto-number headings (1 / 1.1 / 1.1.1)' },
  breakH1: { zh: '一级标题另起一页', en: 'Start each top-level heading on a new page' },
  chrome: { zh: '页眉页脚', en: 'Header & footer' },
  author: { zh: '作者', en: 'Author' },
  authorHint: { zh: '留空则取文档 frontmatter 的 author', en: "Empty uses the document's author field" },
  header: { zh: '页眉', en: 'Header' },
  headerHint: { zh: '如：${title} - ${author}', en: 'e.g. ${title} - ${author}' },
  footer: { zh: '页脚', en: 'Footer' },
  footerHint: { zh: '留空保留页码；如：第 ${pageNo} 页 / 共 ${totalPages} 页', en: 'Empty keeps page numbers; e.g. ${pageNo} / ${totalPages}' },
  yaml: { zh: '从 YAML frontmatter 覆盖作者/页眉/页脚', en: 'Override author/header/footer from YAML front matter' },
  yamlHelp: { zh: 'YAML 覆盖说明', en: 'How YAML overrides work' },
  yamlHelpText: {
    zh: '读取文档 frontmatter 里的 title、author、header、footer。空值会清空页眉/页脚；关闭时完全忽略文档里的 YAML 设置，避免别人发来的笔记改掉你的导出行为。',
    en: "Reads title, author, header and footer from the document front matter. An empty value clears the header/footer; when off, YAML in someone else's note cannot change your export.",
  },
  advanced: { zh: '高级', en: 'Advanced' },
  extraHtml: { zh: '附加 HTML', en: 'Extra HTML' },
  extraHint: { zh: '例如手动分页：', en: 'e.g.' },
  extraNote: { zh: '追加到正文末尾，可放手动分页或自定义块。', en: 'Appended to the end of the document; useful for manual page breaks or custom blocks.' },
  openAfter: { zh: '导出后打开 PDF', en: 'Open the PDF after export' },
  cancel: { zh: '取消', en: 'Cancel' },
  export: { zh: '导出', en: 'Export' },
} satisfies Record<string, TextPair>;

const PAPER_LABELS: Partial<Record<PaperSize, TextPair>> = {
  Letter: { zh: '美式 Letter', en: 'US Letter' },
  Legal: { zh: '美式 Legal', en: 'US Legal' },
  Tabloid: { zh: '小报 Tabloid', en: 'Tabloid' },
};
const PAGE_BREAK_EXAMPLE = '<div style="page-break-after: always"></div>';
const MARGIN_SIDES = ['top', 'right', 'bottom', 'left'] as const;

function section(doc: Document, title: TextPair, open: boolean, ...rows: Node[]): HTMLDetailsElement {
  const details = el(doc, 'details', 'print-dialog-section');
  details.open = open;
  details.append(el(doc, 'summary', 'print-dialog-summary', t(title)), ...rows);
  return details;
}

function labelled(doc: Document, label: TextPair, control: HTMLElement): HTMLLabelElement {
  const row = el(doc, 'label', 'print-dialog-row');
  row.append(el(doc, 'span', 'print-dialog-label', t(label)), control);
  return row;
}

function check(doc: Document, label: TextPair, checked: boolean): { row: HTMLLabelElement; input: HTMLInputElement } {
  const row = el(doc, 'label', 'print-dialog-check');
  const input = el(doc, 'input');
  input.type = 'checkbox';
  input.checked = checked;
  row.append(input, el(doc, 'span', '', t(label)));
  return { row, input };
}

function text(doc: Document, value: string, placeholder: TextPair): HTMLInputElement {
  const input = el(doc, 'input', 'modal-input');
  input.type = 'text';
  input.value = value;
  input.placeholder = t(placeholder);
  input.spellcheck = false;
  return input;
}

/** The dialog's fields, read on confirmation. */
export interface PrintDialogFields {
  paper: HTMLSelectElement;
  margins: Record<(typeof MARGIN_SIDES)[number], HTMLInputElement>;
  includeTheme: HTMLInputElement;
  theme: HTMLSelectElement;
  numbers: HTMLInputElement;
  breakH1: HTMLInputElement;
  author: HTMLInputElement;
  header: HTMLInputElement;
  footer: HTMLInputElement;
  yaml: HTMLInputElement;
  extraHtml: HTMLTextAreaElement;
  openAfter: HTMLInputElement | null;
}

/** Builds the dialog's body and fields from the preferences. */
export function buildPrintDialogBody(options: PrintDialogOptions): { body: HTMLElement; fields: PrintDialogFields } {
  const doc = options.document ?? document;
  const prefs = options.prefs;
  const english = uiLanguage() !== 'zh';

  const paper = el(doc, 'select', 'modal-input');
  for (const size of PAPER_SIZES) {
    const option = el(doc, 'option', '', PAPER_LABELS[size] ? t(PAPER_LABELS[size]!) : size);
    option.value = size;
    paper.append(option);
  }
  paper.value = paperSize(prefs.pdfPageSize);

  const marginRow = el(doc, 'div', 'print-dialog-margins');
  const margins = {} as PrintDialogFields['margins'];
  for (const side of MARGIN_SIDES) {
    const input = el(doc, 'input', 'modal-input');
    input.type = 'number';
    input.min = '0';
    input.max = '50';
    input.step = '1';
    input.value = String(prefs.pdfMargins?.[side] ?? prefs.pdfMargin ?? 18);
    input.dataset.side = side;
    margins[side] = input;
    const wrap = el(doc, 'label', 'print-dialog-margin');
    wrap.append(el(doc, 'span', 'print-dialog-label', t(T[side])), input);
    marginRow.append(wrap);
  }

  const includeTheme = check(doc, T.includeTheme, prefs.exportIncludeTheme !== false);
  const theme = el(doc, 'select', 'modal-input');
  const current = el(doc, 'option', '', t(T.currentTheme));
  current.value = '';
  theme.append(current);
  for (const record of options.themes) {
    const option = el(doc, 'option', '', themeDisplayName(record, english));
    option.value = record.id;
    theme.append(option);
  }
  theme.value = options.themes.some((r) => r.id === prefs.pdfTheme) ? prefs.pdfTheme : '';
  const themeRow = labelled(doc, T.exportTheme, theme);
  const syncTheme = () => (themeRow.hidden = !includeTheme.input.checked);
  includeTheme.input.addEventListener('change', syncTheme);
  syncTheme();
  const numbers = check(doc, T.numbers, prefs.exportHeadingNumbers === true);
  const breakH1 = check(doc, T.breakH1, prefs.pdfPageBreakH1 === true);

  const author = text(doc, prefs.pdfAuthor || options.noteAuthor, T.authorHint);
  const header = text(doc, prefs.pdfHeader ?? '', T.headerHint);
  const footer = text(doc, prefs.pdfFooter ?? '', T.footerHint);
  const yaml = check(doc, T.yaml, prefs.pdfYamlOverride === true);
  const help = el(doc, 'span', 'print-dialog-help', '?');
  help.setAttribute('aria-label', t(T.yamlHelp));
  help.title = `${t(T.yamlHelp)}: ${t(T.yamlHelpText)}`;
  help.tabIndex = 0;
  yaml.row.append(help);

  const extraHtml = el(doc, 'textarea', 'modal-input print-dialog-extra');
  extraHtml.rows = 3;
  extraHtml.value = prefs.pdfExtraHtml ?? '';
  extraHtml.placeholder = `${t(T.extraHint)} ${PAGE_BREAK_EXAMPLE}`;
  extraHtml.spellcheck = false;
  const extraNote = el(doc, 'div', 'print-dialog-note', t(T.extraNote));
  const openAfter = options.offerOpenAfter ? check(doc, T.openAfter, prefs.pdfOpenAfterExport === true) : null;

  const body = el(doc, 'div', 'print-dialog-body');
  body.append(
    section(doc, T.page, true, labelled(doc, T.paper, paper), labelled(doc, T.margins, marginRow), includeTheme.row, themeRow, numbers.row, breakH1.row),
    section(doc, T.chrome, false, labelled(doc, T.author, author), labelled(doc, T.header, header), labelled(doc, T.footer, footer), yaml.row),
    section(doc, T.advanced, false, labelled(doc, T.extraHtml, extraHtml), extraNote, ...(openAfter ? [openAfter.row] : [])),
  );
  return {
    body,
    fields: {
      paper, margins, includeTheme: includeTheme.input, theme, numbers: numbers.input, breakH1: breakH1.input,
      author, header, footer, yaml: yaml.input, extraHtml, openAfter: openAfter?.input ?? null,
    },
  };
}

/** Writes the fields into the preferences (margins rounded and clamped to 0…50). */
export function savePrintDialogFields(fields: PrintDialogFields, prefs: PrintDialogPreferences): void {
  const margins = {
    top: clampMargin(fields.margins.top.value),
    right: clampMargin(fields.margins.right.value),
    bottom: clampMargin(fields.margins.bottom.value),
    left: clampMargin(fields.margins.left.value),
  };
  prefs.pdfPageSize = paperSize(fields.paper.value);
  prefs.pdfMargins = margins;
  prefs.pdfMargin = margins.top;
  prefs.pdfTheme = fields.theme.value;
  prefs.pdfAuthor = fields.author.value.trim();
  prefs.pdfHeader = fields.header.value.trim();
  prefs.pdfFooter = fields.footer.value.trim();
  prefs.pdfPageBreakH1 = fields.breakH1.checked;
  prefs.pdfYamlOverride = fields.yaml.checked;
  prefs.pdfExtraHtml = fields.extraHtml.value;
  if (fields.openAfter) prefs.pdfOpenAfterExport = fields.openAfter.checked;
  prefs.exportIncludeTheme = fields.includeTheme.checked;
  prefs.exportHeadingNumbers = fields.numbers.checked;
}

/** Shows the dialog; true when confirmed (the preferences are then updated). */
export async function openPrintDialog(options: PrintDialogOptions): Promise<boolean> {
  const doc = options.document ?? document;
  const { body, fields } = buildPrintDialogBody(options);
  const confirmed = await modal<boolean>({
    title: t(options.mode === 'pdf' ? T.exportPdf : T.print),
    body,
    className: 'print-dialog',
    dismissValue: false,
    buttons: [
      { label: t(T.cancel), value: false },
      { label: t(options.mode === 'pdf' ? T.export : T.print), value: true, primary: true },
    ],
    onOpen: (dialog, close) => {
      dialog.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' || event.isComposing) return;
        const target = event.target as HTMLElement | null;
        if (target?.tagName === 'TEXTAREA' || target?.tagName === 'BUTTON' || target?.tagName === 'SUMMARY') return;
        event.preventDefault();
        close(true);
      });
    },
  }, doc);
  if (!confirmed) return false;
  savePrintDialogFields(fields, options.prefs);
  return true;
}
