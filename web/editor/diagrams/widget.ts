// The diagram widget of the live editor: drawn when it comes near the
// visible area, in an idle period, with the diagram toolbar.

import { EditorView, WidgetType } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import type { DiagramKind } from '../../markdown/syntax';
import type { DiagramPlacement } from '../blocks/renderers';
import { applyQuote, countedCreate, countedDestroy, sameQuote, widgetPos, type QuoteContext } from '../blocks/widgets';
import { requestRemeasure, revealAt, whenIdle } from '../blocks/runtime';
import { diagramTooLarge, renderDiagram } from './render';
import { attachDiagramToolbar, disposeZoom } from './toolbar';
import { diagramSettings } from './theme';

const cleanups = new WeakMap<HTMLElement, () => void>();

export class DiagramWidget extends WidgetType {
  readonly generation = diagramSettings.generation;

  constructor(readonly kind: DiagramKind, readonly source: string, readonly placement: DiagramPlacement | null,
    readonly preview: boolean, readonly quote: QuoteContext | null) { super(); }

  override eq(other: DiagramWidget): boolean {
    return other.kind === this.kind && other.source === this.source && other.preview === this.preview
      && other.generation === this.generation && sameQuote(other.quote, this.quote)
      // Not the position: a line typed above moves the diagram, and its toolbar finds where it is when used.
      && (other.placement?.from == null) === (this.placement?.from == null);
  }

  override get estimatedHeight(): number {
    return 160;
  }

  toDOM(view: EditorView): HTMLElement {
    countedCreate();
    const container = document.createElement('div');
    container.className = this.preview ? 'md-diagram md-diagram-preview' : 'md-diagram';
    applyQuote(container, this.quote);
    const body = document.createElement('div');
    body.className = 'md-diagram-body';
    container.append(body);
    if (!this.source.trim()) {
      container.classList.add('md-diagram-empty');
      body.textContent = pairText('空图表', 'Empty diagram');
    } else if (diagramTooLarge(this.source)) {
      void renderDiagram(body, this.kind, this.source);
      container.classList.add('md-diagram-too-large');
    } else {
      container.classList.add('md-diagram-pending');
      let cancelIdle: (() => void) | null = null;
      let observer: IntersectionObserver | null = null;
      const draw = () => {
        observer?.disconnect();
        observer = null;
        cancelIdle = whenIdle(() => {
          cancelIdle = null;
          void renderDiagram(body, this.kind, this.source, () => {
            container.classList.remove('md-diagram-pending');
            if (body.classList.contains('md-diagram-error')) container.classList.add('md-diagram-error');
            requestRemeasure(view);
          });
        });
      };
      if (typeof IntersectionObserver === 'function') {
        observer = new IntersectionObserver((entries) => {
          if (entries.some((e) => e.isIntersecting)) draw();
        }, { root: null, rootMargin: '300px 0px' });
        observer.observe(container);
      } else draw();
      cleanups.set(container, () => {
        observer?.disconnect();
        cancelIdle?.();
        disposeZoom(container);
      });
    }
    const blockFrom = this.placement?.from;
    attachDiagramToolbar(container, blockFrom != null && !this.preview ? () => {
      revealAt(view, widgetPos(view, container) ?? blockFrom, container);
    } : undefined);
    return container;
  }

  override destroy(dom: HTMLElement): void {
    countedDestroy();
    cleanups.get(dom)?.();
    cleanups.delete(dom);
  }

  override ignoreEvent(event: Event): boolean {
    if (event.type === 'mousedown' && !(event.target as HTMLElement).closest('.md-diagram-toolbar')) {
      event.preventDefault();
    }
    return true;
  }
}

export function diagramWidget(kind: DiagramKind, source: string, placement: DiagramPlacement): WidgetType {
  return new DiagramWidget(kind, source, placement, false, placement.quote);
}

export function diagramPreview(kind: DiagramKind, source: string, quote: QuoteContext | null): WidgetType {
  return new DiagramWidget(kind, source, null, true, quote);
}
