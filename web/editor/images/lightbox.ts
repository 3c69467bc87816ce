// The image viewer: one modal at a time over a list of images, with zoom (buttons, wheel,
// keys), panning by drag, previous and next that wrap, download and an optional delete.
import { pairText } from '../../i18n/texts';
import { holdDialog } from '../../ui/modal';

export interface ViewerImage {
  src: string;
  alt: string;
}

export interface ViewerOptions {
  onDelete?(image: ViewerImage, index: number): void;
  /** Saves a download (the shell's save); falls back to a link click. */
  save?(blob: Blob, name: string): void;
}

export const ZOOM_STEP = 1.25;
export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 8;

/** The zoom after one step in or out; the same zoom when the step would leave the range. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  const next = direction > 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
  return next < ZOOM_MIN - 1e-9 || next > ZOOM_MAX + 1e-9 ? zoom : next;
}

/** The file name of a downloaded image: the alt text without `/ : * ? " < > |`, 60 characters, "image" when empty. */
export function downloadName(alt: string): string {
  const name = Array.from(alt.replace(/[/:*?"<>|]/g, '').trim()).slice(0, 60).join('');
  return name || 'image';
}

let current: Lightbox | null = null;

export function closeImageViewer(): void {
  current?.close();
}

export function openImageViewer(images: readonly ViewerImage[], start: number, options: ViewerOptions = {}): Lightbox | null {
  const list = images.filter((image) => image.src);
  if (!list.length) return null;
  current?.close();
  current = new Lightbox(list, Math.max(0, Math.min(list.length - 1, Math.floor(start))), options);
  return current;
}

function button(className: string, label: string, text: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.textContent = text;
  b.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return b;
}

export class Lightbox {
  readonly root: HTMLElement;
  private readonly img: HTMLImageElement;
  private readonly counter: HTMLElement;
  private readonly percent: HTMLElement;
  private readonly release: () => void;
  index: number;
  zoom = 1;
  offset = { x: 0, y: 0 };

  constructor(readonly images: readonly ViewerImage[], start: number, private readonly options: ViewerOptions) {
    this.index = start;
    const root = (this.root = document.createElement('div'));
    root.className = 'velk-lightbox';
    root.setAttribute('role', 'dialog');
    root.setAttribute('aria-modal', 'true');
    root.setAttribute('aria-label', '图片预览');
    root.tabIndex = -1;
    root.addEventListener('mousedown', (event) => {
      if (event.target === root) this.close();
    });
    const img = (this.img = document.createElement('img'));
    img.className = 'velk-lightbox-img';
    img.draggable = false;
    img.addEventListener('dblclick', () => this.reset());
    img.addEventListener('mousedown', (event) => this.startPan(event));
    root.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    this.counter = document.createElement('div');
    this.counter.className = 'velk-lightbox-counter';
    const many = images.length > 1;
    const prev = button('velk-lightbox-nav is-prev', '上一张（←）', '‹', () => this.go(-1));
    const next = button('velk-lightbox-nav is-next', '下一张（→）', '›', () => this.go(1));
    prev.hidden = next.hidden = this.counter.hidden = !many;
    const close = button('velk-lightbox-close', '关闭（Esc）', '×', () => this.close());
    const actions = document.createElement('div');
    actions.className = 'velk-lightbox-actions';
    this.percent = document.createElement('span');
    this.percent.className = 'velk-lightbox-zoom';
    actions.append(
      button('velk-lightbox-action', pairText('缩小（滚轮）', 'Zoom out (wheel)'), '−', () => this.setZoom(stepZoom(this.zoom, -1))),
      this.percent,
      button('velk-lightbox-action', pairText('放大（滚轮）', 'Zoom in (wheel)'), '+', () => this.setZoom(stepZoom(this.zoom, 1))),
      button('velk-lightbox-action', pairText('实际大小（双击图片）', 'Reset (double-click image)'), '1:1', () => this.reset()),
    );
    const download = button('velk-lightbox-action', pairText('下载原图', 'Download'), pairText('下载', 'Download'), () => void this.download());
    actions.append(download);
    if (options.onDelete) {
      actions.append(button('velk-lightbox-action is-danger', pairText('从笔记中移除（附件文件保留）', 'Remove from note (file stays)'),
        pairText('删除', 'Delete'), () => {
          const image = this.images[this.index]!;
          const index = this.index;
          this.close();
          options.onDelete?.(image, index);
        }));
    }
    root.append(img, this.counter, prev, next, close, actions);
    document.body.append(root);
    this.release = holdDialog(root, { onEscape: () => this.close(), onKey: (event) => this.key(event) });
    this.show();
    close.focus();
  }

  private show(): void {
    const image = this.images[this.index]!;
    this.img.src = image.src;
    this.img.alt = image.alt;
    this.counter.textContent = `${this.index + 1} / ${this.images.length}`;
    this.reset();
  }

  go(step: number): void {
    if (this.images.length < 2) return;
    this.index = (this.index + step + this.images.length) % this.images.length;
    this.show();
  }

  setZoom(zoom: number, anchor?: { x: number; y: number }): void {
    if (zoom === this.zoom) return;
    if (anchor) {
      // The point under the pointer stays in place.
      const ratio = zoom / this.zoom;
      this.offset = { x: anchor.x - (anchor.x - this.offset.x) * ratio, y: anchor.y - (anchor.y - this.offset.y) * ratio };
    }
    this.zoom = zoom;
    if (Math.abs(zoom - 1) < 1e-9) {
      this.zoom = 1;
      this.offset = { x: 0, y: 0 };
    }
    this.apply();
  }

  reset(): void {
    this.zoom = 1;
    this.offset = { x: 0, y: 0 };
    this.apply();
  }

  private apply(): void {
    this.img.style.transform = `translate(${this.offset.x}px, ${this.offset.y}px) scale(${this.zoom})`;
    this.img.classList.toggle('is-zoomed', this.zoom !== 1);
    this.percent.textContent = `${Math.round(this.zoom * 100)}%`;
  }

  private wheel(event: WheelEvent): void {
    event.preventDefault();
    const rect = this.img.getBoundingClientRect();
    const centre = { x: rect.left + rect.width / 2 - this.offset.x, y: rect.top + rect.height / 2 - this.offset.y };
    this.setZoom(stepZoom(this.zoom, event.deltaY < 0 ? 1 : -1), { x: event.clientX - centre.x, y: event.clientY - centre.y });
  }

  private startPan(event: MouseEvent): void {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = { x: event.clientX - this.offset.x, y: event.clientY - this.offset.y };
    this.img.classList.add('is-dragging');
    const move = (e: MouseEvent) => {
      this.offset = { x: e.clientX - start.x, y: e.clientY - start.y };
      this.apply();
    };
    const up = () => {
      this.img.classList.remove('is-dragging');
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  private key(event: KeyboardEvent): void {
    const handled = (() => {
      switch (event.key) {
        case 'ArrowLeft': if (this.images.length > 1) this.go(-1); return true;
        case 'ArrowRight': if (this.images.length > 1) this.go(1); return true;
        case '+': case '=': this.setZoom(stepZoom(this.zoom, 1)); return true;
        case '-': this.setZoom(stepZoom(this.zoom, -1)); return true;
        case '0': this.reset(); return true;
        default: return false;
      }
    })();
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  private async download(): Promise<void> {
    const image = this.images[this.index]!;
    const name = downloadName(image.alt);
    try {
      const response = await fetch(image.src);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const blob = await response.blob();
      if (this.options.save) {
        this.options.save(blob, name);
        return;
      }
      const url = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 30_000);
    } catch {
      window.open(image.src, '_blank', 'noopener,noreferrer');
    }
  }

  close(): void {
    if (!this.root.isConnected) return;
    this.root.remove();
    if (current === this) current = null;
    this.release();
  }
}
