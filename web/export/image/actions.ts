// The image exports of the application: saving a long image (one PNG, or a zip of
// slices), the export dialog, and the "Share as image" card of a text selection.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { pairText, uiText } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import type { ToastHandle, ToastOptions } from '../../ui/toast';
import { fileNameFromTitle } from '../context';
import { buildLongImage, LongImageCancelled, type LongImageHost, type LongImageOptions, type LongImageResult } from './long-image';

export const IMAGE_TEXTS = {
  exported: { zh: '已导出长图', en: 'Exported as an image' },
  exportedZip: { zh: '已导出 {n} 张长图（zip）', en: 'Exported {n} images (zip)' },
  selectFirst: { zh: '先选中一段文字', en: 'Select some text first' },
  copied: { zh: '已复制为图片', en: 'Copied as image' },
  saved: { zh: '已保存图片', en: 'Image saved' },
  rendering: { zh: '正在生成图片…', en: 'Rendering the image…' },
  renderingPages: { zh: '正在生成图片（{done}/{n}）…', en: 'Rendering the image ({done}/{n})…' },
  cancel: { zh: '取消', en: 'Cancel' },
  cancelled: { zh: '已取消。', en: 'Cancelled.' },
} as const;

const PROGRESS_KEY = 'velk-long-image';

export const CARD_WIDTH = 680;
export const CARD_PAGE_HEIGHT = 8000;
export const CARD_NAME_SUFFIX = '片段';
export const PHONE_WIDTH = 430;
export const READING_WIDTH = 920;

export interface ImageClipboard {
  /** Whether the clipboard takes images at all. */
  acceptsImages(): boolean;
  writePng(blob: Blob): Promise<void>;
}

export interface ImageExportHost extends LongImageHost {
  prefs(): { imageExportWidth: number; imageExportWatermark: boolean };
  savePrefs(): void;
  save(blob: Blob, name: string): Promise<string | null>;
  toast(message: string, options?: ToastOptions): ToastHandle | void;
  clipboard?: ImageClipboard;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function browserClipboard(): ImageClipboard {
  return {
    acceptsImages: () => typeof ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function',
    writePng: (blob) => navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]),
  };
}

/** Saves one PNG as "<base>.png", several as "<base>-images.zip" of "<base>-1.png", …. */
export async function saveLongImageResult(result: LongImageResult, save: ImageExportHost['save'], suffix?: string): Promise<string | null> {
  const base = suffix ? `${result.title}-${suffix}` : result.title;
  if (result.blobs.length === 1) return save(result.blobs[0]!, fileNameFromTitle(base, '.png'));
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  const stem = fileNameFromTitle(base, '');
  result.blobs.forEach((blob, i) => zip.file(`${stem}-${i + 1}.png`, blob));
  const archive = await zip.generateAsync({ type: 'blob', mimeType: 'application/zip' });
  return save(archive, fileNameFromTitle(base, '-images.zip'));
}

/**
 * The selection widened so that neither end lies strictly inside a block quote: such an
 * end moves to the start (for the beginning) or the end of the outermost quote around it.
 */
export function selectionImageRange(state: EditorState): { from: number; to: number } {
  const { from, to } = state.selection.main;
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, to + 1), 200) ?? syntaxTree(state);
  const quoteAround = (pos: number): { from: number; to: number } | null => {
    for (const side of [1, -1] as const) {
      let quote: { from: number; to: number } | null = null;
      for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, side); node; node = node.parent) {
        if (node.name === 'Blockquote') quote = { from: node.from, to: node.to };
      }
      if (quote && pos > quote.from && pos < quote.to) return quote;
    }
    return null;
  };
  return { from: quoteAround(from)?.from ?? from, to: quoteAround(to)?.to ?? to };
}

/** The image actions of the application. */
export class ImageExports {
  constructor(private readonly host: ImageExportHost) {}

  buildLongImage(options: LongImageOptions = {}): Promise<LongImageResult> {
    return buildLongImage(this.host, options);
  }

  /**
   * Builds with a notice from the start (the save dialog only follows the rendering): the
   * slices done of their number, and a Cancel button. Answers null when cancelled.
   */
  private async buildWithProgress(options: LongImageOptions): Promise<LongImageResult | null> {
    const controller = new AbortController();
    const action = { label: pairText(IMAGE_TEXTS.cancel), run: () => controller.abort() };
    const notice = this.host.toast(pairText(IMAGE_TEXTS.rendering), { key: PROGRESS_KEY, timeout: 0, action, className: 'long-image-progress' });
    const progress = (done: number, pages: number) => {
      if (pages > 1 && !controller.signal.aborted) {
        this.host.toast(pairText(IMAGE_TEXTS.renderingPages).replace('{done}', String(done)).replace('{n}', String(pages)), { key: PROGRESS_KEY, timeout: 0, action, className: 'long-image-progress' });
      }
    };
    try {
      return await this.buildLongImage({ ...options, onProgress: progress, signal: controller.signal });
    } catch (error) {
      if (error instanceof LongImageCancelled) return null;
      throw error;
    } finally {
      if (controller.signal.aborted) this.host.toast(pairText(IMAGE_TEXTS.cancelled), { key: PROGRESS_KEY, timeout: 1500 });
      else notice?.dismiss();
    }
  }

  saveLongImageResult(result: LongImageResult, suffix?: string): Promise<string | null> {
    return saveLongImageResult(result, (blob, name) => this.host.save(blob, name), suffix);
  }

  /** Builds and saves; answers the saved path or name, null when cancelled or failed. */
  async exportLongImage(options: LongImageOptions = {}): Promise<string | null> {
    try {
      const result = await this.buildWithProgress(options);
      if (!result) return null;
      const saved = await this.saveLongImageResult(result);
      if (saved === null) return null;
      this.host.toast(result.blobs.length > 1 ? pairText(IMAGE_TEXTS.exportedZip).replace('{n}', String(result.blobs.length)) : pairText(IMAGE_TEXTS.exported), { kind: 'success' });
      return saved;
    } catch (error) {
      console.error('[export] long image', error);
      this.host.toast(message(error), { kind: 'error' });
      return null;
    }
  }

  /** The width and mark dialog; confirming stores both and exports. */
  async openLongImageDialog(): Promise<string | null> {
    const doc = this.host.document;
    const prefs = this.host.prefs();
    const body = doc.createElement('div');
    body.className = 'long-image-dialog';
    const widthRow = doc.createElement('label');
    widthRow.className = 'modal-field';
    const widthLabel = doc.createElement('span');
    widthLabel.className = 'modal-field-label';
    widthLabel.textContent = pairText('宽度', 'Width');
    const select = doc.createElement('select');
    select.className = 'modal-input long-image-width';
    for (const [value, zh, en] of [[READING_WIDTH, '阅读版（920px）', 'Reading (920px)'], [PHONE_WIDTH, '手机（430px）', 'Phone (430px)']] as const) {
      const option = doc.createElement('option');
      option.value = String(value);
      option.textContent = pairText(zh, en);
      select.append(option);
    }
    select.value = String(prefs.imageExportWidth === PHONE_WIDTH ? PHONE_WIDTH : READING_WIDTH);
    widthRow.append(widthLabel, select);
    const markRow = doc.createElement('label');
    markRow.className = 'long-image-mark';
    Object.assign(markRow.style, { display: 'flex', alignItems: 'center', gap: '6px', marginTop: '12px' });
    const mark = doc.createElement('input');
    mark.type = 'checkbox';
    mark.className = 'long-image-watermark';
    mark.checked = prefs.imageExportWatermark !== false;
    markRow.append(mark, doc.createTextNode(pairText('底部显示 Velk 标识', 'Show Velk mark at the bottom')));
    body.append(widthRow, markRow);
    const confirmed = await modal<boolean>({
      title: pairText('导出长图', 'Export as image'),
      body,
      className: 'modal-long-image',
      dismissValue: false,
      buttons: [
        { label: uiText('ui.cancel', 'Cancel'), value: false },
        { label: pairText('导出', 'Export'), value: true, primary: true },
      ],
      onOpen: (dialog, close) => {
        dialog.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter' || event.isComposing) return;
          event.preventDefault();
          close(true);
        });
      },
    }, doc);
    if (!confirmed) return null;
    const width = Number(select.value) === PHONE_WIDTH ? PHONE_WIDTH : READING_WIDTH;
    prefs.imageExportWidth = width;
    prefs.imageExportWatermark = mark.checked;
    this.host.savePrefs();
    return this.exportLongImage({ width, watermark: mark.checked });
  }

  /** The selection as an image card: to the clipboard when it takes one image, else saved. */
  async copySelectionImage(state: EditorState, noteName: string | null): Promise<void> {
    if (state.selection.main.empty) return;
    const range = selectionImageRange(state);
    const text = state.sliceDoc(range.from, range.to).trim();
    if (!text) {
      this.host.toast(pairText(IMAGE_TEXTS.selectFirst));
      return;
    }
    const name = (noteName ?? '').replace(/^.*[\\/]/, '').replace(/\.[^.]+$/, '').trim() || 'Velk';
    try {
      const result = await this.buildWithProgress({
        markdown: text, title: name, width: CARD_WIDTH, pageHeight: CARD_PAGE_HEIGHT, watermark: true, caption: `摘自《${name}》`, card: true,
      });
      if (!result) return;
      const clipboard = this.host.clipboard ?? browserClipboard();
      if (result.blobs.length === 1 && clipboard.acceptsImages()) {
        try {
          await clipboard.writePng(result.blobs[0]!);
          this.host.toast(pairText(IMAGE_TEXTS.copied), { kind: 'success' });
          return;
        } catch (error) {
          console.warn('[export] image clipboard write failed, saving instead', error);
        }
      }
      if ((await this.saveLongImageResult(result, CARD_NAME_SUFFIX)) === null) return;
      this.host.toast(pairText(IMAGE_TEXTS.saved), { kind: 'success' });
    } catch (error) {
      console.error('[export] selection image', error);
      this.host.toast(message(error), { kind: 'error' });
    }
  }
}
