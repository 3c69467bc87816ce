// The tools of an image figure: alignment buttons, a resize handle with its size badge, a
// preview button, and caption editing in place.
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { editorHostFacet } from '../core/editor-host';
import type { ImageAlign, ImageLayout } from '../image-layout';
import { captionedLayout, resizedWidth, writeImageLayout, type ImageBinding } from './figure-edit';
import { openImageViewer } from './lightbox';
import { figureMoreItems } from './image-menus';

function toolButton(className: string, label: string, text: string, run: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.textContent = text;
  b.addEventListener('mousedown', (event) => event.preventDefault());
  b.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    run();
  });
  return b;
}

const ALIGNMENTS: readonly [ImageAlign, string, string, string][] = [
  ['left', '左对齐', 'Align left', '⇤'], ['center', '居中', 'Align center', '↔'], ['right', '右对齐', 'Align right', '⇥'],
];

export function addFigureTools(view: EditorView, figure: HTMLElement, image: HTMLImageElement, binding: ImageBinding, layout: ImageLayout): void {
  const tools = document.createElement('div');
  tools.className = 'md-image-tools';
  tools.setAttribute('role', 'toolbar');
  tools.setAttribute('aria-label', '图片工具');
  for (const [align, zh, en, glyph] of ALIGNMENTS) {
    const b = toolButton('md-image-tool', pairText(zh, en), glyph, () => writeImageLayout(view, binding, { ...layout, align }));
    b.setAttribute('aria-pressed', String(layout.align === align));
    tools.append(b);
  }
  const more = toolButton('md-image-tool md-image-more', pairText('更多图片操作', 'More image actions'), '⋯', () => {
    const items = figureMoreItems(view, binding, layout, { image, editCaption: () => editCaption(view, figure, binding, layout) });
    view.state.facet(editorHostFacet).openMenu?.(items, more);
  });
  tools.append(more);
  const badge = document.createElement('span');
  badge.className = 'md-image-size-badge';
  badge.hidden = true;
  const handle = document.createElement('div');
  handle.className = 'md-image-resize';
  handle.setAttribute('role', 'slider');
  handle.setAttribute('aria-label', '拖动调整宽度');
  handle.addEventListener('mousedown', (event) => startResize(event, view, figure, image, badge, binding, layout));
  const preview = toolButton('md-image-preview-btn', pairText('预览图片', 'Preview image'), '⤢', () => {
    if (image.src) openImageViewer([{ src: image.src, alt: layout.caption }], 0);
  });
  tools.append(preview);
  figure.append(tools, badge, handle);
  figure.querySelector('figcaption')?.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    editCaption(view, figure, binding, layout);
  });
}

function startResize(event: MouseEvent, view: EditorView, figure: HTMLElement, image: HTMLImageElement, badge: HTMLElement,
  binding: ImageBinding, layout: ImageLayout): void {
  if (event.button !== 0) return;
  event.preventDefault();
  event.stopPropagation();
  const startX = event.clientX;
  const start = image.getBoundingClientRect().width || layout.width || image.naturalWidth || 200;
  const content = view.contentDOM.getBoundingClientRect().width;
  let width = Math.round(start);
  figure.classList.add('is-resizing');
  badge.hidden = false;
  const move = (e: MouseEvent) => {
    width = resizedWidth(start, e.clientX - startX, content);
    image.width = width;
    figure.style.setProperty('--md-image-width', `${width}px`);
    badge.textContent = `${width} px`;
  };
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    figure.classList.remove('is-resizing');
    badge.hidden = true;
    if (width === layout.width || width === Math.round(start)) return;
    view.state.facet(editorHostFacet).rememberImageWidth?.(width);
    writeImageLayout(view, binding, { ...layout, width, height: null });
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export function editCaption(view: EditorView, figure: HTMLElement, binding: ImageBinding, layout: ImageLayout): void {
  const input = document.createElement('input');
  input.className = 'md-image-caption-input';
  input.setAttribute('aria-label', '图片说明');
  input.value = layout.caption;
  const caption = figure.querySelector('figcaption');
  if (caption) caption.replaceWith(input);
  else figure.append(input);
  input.focus();
  input.select();
  let done = false;
  const finish = (commit: boolean) => {
    if (done) return;
    done = true;
    if (commit && input.value.trim() !== layout.caption && writeImageLayout(view, binding, captionedLayout(layout, input.value))) {
      view.focus();
      return;
    }
    if (caption) input.replaceWith(caption);
    else input.remove();
    view.focus();
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  });
  input.addEventListener('blur', () => finish(true));
  input.addEventListener('mousedown', (event) => event.stopPropagation());
}
