// The image dialogs: one image's settings, the figure numbering, the width
// pass over standalone images and the gallery pass over image runs.

import type { EditorView } from '@codemirror/view';
import { pairText, uiText } from '../../i18n/texts';
import { editorHostFacet } from '../core/editor-host';
import { parseCaptionComment, parseImageAlt, type CaptionSettings, type ImageAlign } from '../image-layout';
import { applyEdits, passInput } from '../tidy/commands';
import { applyDialog } from './dialogs';
import { el } from '../../ui/dom';
import {
  autoGalleryPlan, captionedImageCount, clampWidth, imageAtCursor, imageSizePlan, standaloneImages,
  writeCaptionNumbering, writeImageSettings, type StandaloneImage,
} from './images';

const t = (zh: string, en: string) => pairText(zh, en);

export interface ImageUi {
  toast(message: string, options?: { kind?: 'info' | 'warning' }): void;
  /** The natural width of an image source (resolved against the note), or null when it cannot be loaded. */
  measure?(view: EditorView, src: string): Promise<number | null>;
  doc: Document;
}

function labelled(doc: Document, label: string, control: HTMLElement, suffix?: string): HTMLElement {
  const row = el(doc, 'label', 'insert-dialog-row');
  if (!suffix) {
    row.append(el(doc, 'span', 'insert-dialog-label', label), control);
    return row;
  }
  const field = el(doc, 'span', 'insert-dialog-field');
  field.append(control, el(doc, 'span', 'insert-dialog-suffix', suffix));
  row.append(el(doc, 'span', 'insert-dialog-label', label), field);
  return row;
}

function input(doc: Document, type: string, value: string, placeholder = ''): HTMLInputElement {
  const field = el(doc, 'input', 'modal-input insert-dialog-input');
  field.type = type;
  field.value = value;
  field.placeholder = placeholder;
  return field;
}

function checkbox(doc: Document, label: string, checked: boolean): { row: HTMLElement; box: HTMLInputElement } {
  const row = el(doc, 'label', 'insert-dialog-check');
  const box = doc.createElement('input');
  box.type = 'checkbox';
  box.checked = checked;
  row.append(box, label);
  return { row, box };
}

/** The image settings dialog for the image at the cursor. */
export async function imageSettingsDialog(view: EditorView, ui: ImageUi): Promise<boolean> {
  const image = imageAtCursor(view.state);
  if (!image) {
    ui.toast(uiText('image.settingsNoTarget', 'Put the cursor on an image link first.'), { kind: 'warning' });
    return false;
  }
  const { doc } = ui;
  const layout = parseImageAlt(image.alt);
  const body = el(doc, 'div', 'insert-dialog-body');
  const width = input(doc, 'number', layout.width === null ? '' : String(layout.width), t('原始大小', 'Original size'));
  width.min = '40';
  width.max = '10000';
  const caption = input(doc, 'text', layout.caption, t('图片下方说明', 'Caption below the image'));
  const align = el(doc, 'select', 'modal-input insert-dialog-select');
  for (const [value, label] of [['', t('默认', 'Default')], ['left', t('左对齐', 'Left')], ['center', t('居中', 'Center')], ['right', t('右对齐', 'Right')]]) {
    const option = doc.createElement('option');
    option.value = value;
    option.textContent = label;
    align.append(option);
  }
  align.value = layout.align ?? '';
  body.append(
    labelled(doc, t('宽度', 'Width'), width, ' (px)'),
    labelled(doc, t('图片说明', 'Caption'), caption),
    labelled(doc, t('对齐', 'Alignment'), align),
  );
  if (!(await applyDialog(doc, uiText('image.settings', 'Image settings'), 'image-settings-dialog', body))) return false;
  // The note may have changed while the dialog was open: find the image again.
  const current = imageAtCursor(view.state);
  if (!current) return false;
  const typed = width.value.trim() === '' ? null : Number(width.value);
  view.dispatch(writeImageSettings(current, {
    width: typed === null || !Number.isFinite(typed) ? null : typed,
    caption: caption.value,
    align: (align.value || null) as ImageAlign | null,
  }));
  return true;
}

const CAPTION_COMMENT = /<!--[ \t]*velk-caption\b/;

/** The figure numbering dialog. */
export async function captionNumberingDialog(view: EditorView, ui: ImageUi): Promise<boolean> {
  const { doc } = ui;
  const text = view.state.doc.toString();
  const hasComment = CAPTION_COMMENT.test(text);
  const current = parseCaptionComment(text);
  const count = captionedImageCount(text);
  const body = el(doc, 'div', 'insert-dialog-body');
  const enable = checkbox(doc, t('启用自动编号', 'Enable automatic numbering'), hasComment ? current.enabled : true);
  const prefix = input(doc, 'text', hasComment ? current.prefix : '', t('图', 'Figure'));
  const start = input(doc, 'number', String(current.start));
  start.min = '0';
  start.max = '9999';
  const separator = input(doc, 'text', hasComment ? current.separator : '', '·');
  const note = count
    ? t(`这篇文档有 ${count} 张带图注的图片会被编号。`, `${count} captioned image(s) in this document will be numbered.`)
    : t('这篇文档还没有带图注的图片：给图片写上说明（图片设置里的“图片说明”）后才会编号。',
      'This document has no captioned images yet: images are numbered once they have a caption (Caption in Image settings).');
  body.append(
    enable.row,
    labelled(doc, t('前缀', 'Prefix'), prefix),
    labelled(doc, t('起始编号', 'Start at'), start),
    labelled(doc, t('分隔符', 'Separator'), separator),
    el(doc, 'div', 'insert-dialog-note', note),
    el(doc, 'div', 'insert-dialog-note', t('编号只在显示时加上，不会写进图片说明。', 'Numbers are shown only; captions themselves are not changed.')),
  );
  if (!(await applyDialog(doc, t('图注自动编号', 'Automatic figure numbering'), 'caption-numbering-dialog', body))) return false;
  const startValue = Number(start.value);
  const settings: CaptionSettings = {
    enabled: enable.box.checked,
    start: Number.isFinite(startValue) ? Math.min(9999, Math.max(0, Math.round(startValue))) : 1,
    prefix: prefix.value.trim() || t('图', 'Figure'),
    separator: separator.value.trim() || '·',
  };
  const spec = writeCaptionNumbering(view.state, settings);
  if (spec) view.dispatch(spec);
  if (settings.enabled && count === 0) {
    ui.toast(t('已开启编号，但这篇还没有带图注的图片——先给图片写说明再回来看。', 'Numbering is on, but this document has no captioned images yet — add a caption first.'));
  }
  return spec !== null;
}

/** Natural widths of the images by source, measured at most six at a time. */
async function measureAll(view: EditorView, images: readonly StandaloneImage[], ui: ImageUi): Promise<Map<string, number | null>> {
  const widths = new Map<string, number | null>();
  const sources = [...new Set(images.map((i) => i.src))];
  if (!ui.measure) return widths;
  let next = 0;
  const worker = async () => {
    while (next < sources.length) {
      const src = sources[next++];
      widths.set(src, await ui.measure!(view, src).catch(() => null));
    }
  };
  await Promise.all(Array.from({ length: Math.min(6, sources.length) }, worker));
  return widths;
}

function scopeNote(doc: Document, whole: boolean): HTMLElement {
  return el(doc, 'div', 'insert-dialog-note', t(`范围：${whole ? '全文' : '选中内容'}`, `Scope: ${whole ? 'whole document' : 'selection'}`));
}

/** The width pass: a dialog with the width and its options, a live summary, then one undoable edit. */
export async function imageSizeDialog(view: EditorView, ui: ImageUi): Promise<boolean> {
  const { doc } = ui;
  const scope = passInput(view);
  const whole = scope.scope.from === 0 && scope.scope.to === scope.text.length;
  const images = standaloneImages(scope.text, scope.scope, false);
  const habit = view.state.facet(editorHostFacet).imageWidthHabit?.() ?? null;
  const body = el(doc, 'div', 'insert-dialog-body');
  const width = input(doc, 'number', String(habit ?? 480));
  width.min = '40';
  width.max = '10000';
  const quick = el(doc, 'div', 'insert-dialog-field');
  for (const value of [240, 320, 480, 640]) {
    const button = el(doc, 'button', 'modal-button image-size-quick', `${value} px`);
    button.type = 'button';
    button.addEventListener('click', () => {
      width.value = String(value);
      schedule();
    });
    quick.append(button);
  }
  const noEnlarge = checkbox(doc, t('不放大原始尺寸不足的小图', 'Do not enlarge small images'), true);
  const overwrite = checkbox(doc, t('覆盖已有宽度', 'Overwrite existing widths'), false);
  const summary = el(doc, 'div', 'insert-dialog-note image-size-summary');
  summary.setAttribute('aria-live', 'polite');
  body.append(scopeNote(doc, whole), labelled(doc, t('宽度', 'Width'), width, ' (px)'), quick, noEnlarge.row, overwrite.row, summary);

  let widths = new Map<string, number | null>();
  const options = () => ({ width: clampWidth(Number(width.value) || 480), noEnlarge: noEnlarge.box.checked, overwrite: overwrite.box.checked });
  const plan = () => imageSizePlan(images, options(), (image) => widths.get(image.src) ?? null);
  const refresh = () => {
    const { edits, skipped } = plan();
    summary.textContent = t(`将修改 ${edits.length} 张独占一行的图片`, `${edits.length} standalone image(s) will change`)
      + (skipped ? t(`，跳过 ${skipped} 张`, `, ${skipped} skipped`) : '');
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(refresh, 60);
  };
  for (const control of [width, noEnlarge.box, overwrite.box]) control.addEventListener('input', schedule);
  for (const control of [noEnlarge.box, overwrite.box]) control.addEventListener('change', schedule);
  refresh();
  void measureAll(view, images, ui).then((measured) => {
    widths = measured;
    refresh();
  });
  const applied = await applyDialog(doc, t('图片大小统一', 'Normalize image sizes'), 'image-size-dialog', body);
  clearTimeout(timer);
  if (!applied) return false;
  if (view.state.doc.toString() !== scope.text) {
    ui.toast(t('文档已更改，请重新运行。', 'The note changed; run it again.'), { kind: 'warning' });
    return false;
  }
  const { edits, skipped } = plan();
  const target = options().width;
  view.state.facet(editorHostFacet).rememberImageWidth?.(target);
  if (edits.length) applyEdits(view, edits, 'input.image.size');
  ui.toast(t(`已统一 ${edits.length} 张图片的宽度`, `Normalized ${edits.length} image width(s)`)
    + (skipped ? t(`，跳过 ${skipped} 张`, `, skipped ${skipped}`) : '')
    + t('（可撤销）', ' (undoable)'));
  return edits.length > 0;
}

/** The gallery pass: groups runs of standalone images after a preview. */
export async function autoGalleryDialog(view: EditorView, ui: ImageUi, preview: (title: string, body: HTMLElement) => Promise<boolean>): Promise<boolean> {
  const { doc } = ui;
  const input0 = passInput(view);
  const images = standaloneImages(input0.text, input0.scope, true);
  const widths = await measureAll(view, images, ui);
  const contentWidth = view.contentDOM.clientWidth || 720;
  const plan = autoGalleryPlan(input0.text, input0.scope, contentWidth, (image) => widths.get(image.src) ?? null);
  if (!plan.galleries) {
    ui.toast(t('没有需要整理的连续图片。', 'No consecutive images to group.'));
    return false;
  }
  const whole = input0.scope.from === 0 && input0.scope.to === input0.text.length;
  const body = el(doc, 'div', 'tidy-preview');
  body.append(
    el(doc, 'div', 'tidy-preview-count', t(`将 ${plan.images} 张图片整理为 ${plan.galleries} 个画廊。`, `${plan.images} image(s) will be grouped into ${plan.galleries} galler${plan.galleries === 1 ? 'y' : 'ies'}.`)),
    el(doc, 'div', 'tidy-preview-scope', t(`范围：${whole ? '全文' : '选中内容'}`, `Scope: ${whole ? 'whole document' : 'selection'}`)),
    el(doc, 'div', 'tidy-preview-detail', t(`每行列数：${plan.columns.join('、')}`, `Columns: ${plan.columns.join(', ')}`)),
  );
  if (plan.captionedSkipped) {
    body.append(el(doc, 'div', 'tidy-preview-detail', t(`跳过带图注的图片：${plan.captionedSkipped} 张`, `Captioned images skipped: ${plan.captionedSkipped}`)));
  }
  if (!(await preview(t('整理连续图片', 'Arrange consecutive images'), body))) return false;
  if (view.state.doc.toString() !== input0.text) return false;
  applyEdits(view, plan.edits, 'input.format');
  return true;
}

/** Loads an image of the note in `view` and answers its natural width (null when it does not load in 8 s). */
export function measureNaturalWidth(view: EditorView, src: string): Promise<number | null> {
  const address = view.state.facet(editorHostFacet).resolveImage?.(src) ?? src;
  return Promise.resolve(address).then((url) => url === null ? null : new Promise<number | null>((resolve) => {
    const image = new Image();
    const timer = setTimeout(() => done(null), 8000);
    const done = (width: number | null) => {
      clearTimeout(timer);
      image.onload = image.onerror = null;
      resolve(width);
    };
    image.onload = () => done(image.naturalWidth || null);
    image.onerror = () => done(null);
    image.src = url;
  }));
}
