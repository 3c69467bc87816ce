// Wiki links in the live preview: the alias (or target) shows as `internal-link` with the
// brackets and `target|` hidden (atomic, so the cursor steps over them); while a selection
// touches the link its whole source shows. Image embeds show the image itself.
import { EditorView, WidgetType } from '@codemirror/view';
import { attachmentKind, extOf, isImagePath } from '../../workspace';
import { editorHostFacet } from '../core/editor-host';
import type { InlineBuilder } from '../live-preview/builder';
import { LinkOpenWidget } from '../live-preview/widgets';
import { imageEmbed } from '../images/image-decorations';
import { wikiLinkProvider, type WikiLinkProvider } from './provider';
import { NoteEmbedWidget } from './embeds';
import { findWikiLinks, type WikiLinkMatch } from './wiki-syntax';
import { widgetPos } from '../blocks/widgets';

const excluded = new Set(['InlineCode', 'CodeText', 'FencedCode', 'CodeBlock', 'Comment', 'CommentBlock', 'HTMLBlock',
  'FrontMatter', 'InlineMath', 'BlockMath']);

function insideExcluded(b: InlineBuilder, pos: number): boolean {
  for (let node: ReturnType<typeof b.tree.resolveInner> | null = b.tree.resolveInner(pos, 1); node; node = node.parent) {
    if (excluded.has(node.name)) return true;
  }
  return false;
}

/** Whether the link's path leads to a file by `provider`; true without a provider or for links inside the note. */
export function wikiResolves(provider: WikiLinkProvider | null, path: string): boolean {
  if (!provider || !path) return true;
  return provider.resolve(path, provider.sourcePath());
}

function revealed(b: InlineBuilder, link: WikiLinkMatch, from: number, to: number): void {
  b.mark(from, to, 'internal-link md-link-active');
  const open = link.embed ? 3 : 2;
  b.mark(from, from + open, 'md-link-bracket');
  const close = b.doc.sliceString(from, to).lastIndexOf(']]');
  b.mark(from + close, to, 'md-link-bracket');
  if (link.pipe >= 0) b.mark(link.pipe - link.from + from, link.pipe - link.from + from + 1, 'md-link-alias-sep');
}

const ATTACHMENT_ICONS: Record<string, string> = { pdf: '📕', office: '📄', html: '🌐' };

/** A wiki link to a PDF, office or HTML file: a card that opens it. */
export class AttachmentCardWidget extends WidgetType {
  constructor(readonly target: string, readonly label: string, readonly unresolved: boolean, readonly from: number, readonly to: number) { super(); }

  override eq(other: AttachmentCardWidget): boolean {
    return other.target === this.target && other.label === this.label && other.unresolved === this.unresolved
      && other.to - other.from === this.to - this.from;
  }

  toDOM(view: EditorView): HTMLElement {
    const card = document.createElement('span');
    card.className = `md-attachment-card${this.unresolved ? ' is-unresolved' : ''}`;
    card.tabIndex = 0;
    card.title = this.target;
    card.dataset.ext = extOf(this.target).slice(1);
    const icon = document.createElement('span');
    icon.className = 'md-attachment-card-icon';
    icon.textContent = ATTACHMENT_ICONS[attachmentKind(this.target) ?? ''] ?? '📎';
    const label = document.createElement('span');
    label.className = 'md-attachment-card-label';
    label.textContent = this.label;
    card.append(icon, label);
    const open = () => {
      const host = view.state.facet(editorHostFacet);
      if (host.openInternalLink) host.openInternalLink(this.target, view, {});
      else host.openLink?.(this.target, view, {});
    };
    card.addEventListener('click', (event) => {
      event.preventDefault();
      open();
    });
    card.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      open();
    });
    card.addEventListener('contextmenu', (event) => {
      const menu = view.state.facet(editorHostFacet).attachmentMenu;
      if (!menu) return;
      event.preventDefault();
      // Where the card is now: an edit above may have moved it since it was drawn.
      const from = widgetPos(view, card) ?? this.from;
      menu(this.target, { from, to: from + this.to - this.from }, { x: event.clientX, y: event.clientY });
    });
    return card;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** A note embed alone on its line (after quote markers) shows the note; false leaves it a link. */
function noteEmbed(b: InlineBuilder, link: WikiLinkMatch, from: number, to: number, line: { from: number; text: string }): boolean {
  const provider = wikiLinkProvider(b.state);
  if (!provider?.embedReader) return false;
  const before = line.text.slice(0, link.from);
  if (!/^(?:[ \t>]*>[ \t]?)?[ \t]*$/.test(before) || line.text.slice(link.to).trim()) return false;
  const source = provider.sourcePath();
  const target = provider.resolvePath(link.path);
  if (link.path && (!target || target === source) || (!link.path && !link.subpath)) return false;
  const quoted = /^[ \t]*>/.test(before) ? 'md-embed-in-quote' : '';
  b.replace(from, to, new NoteEmbedWidget(link.target, source, quoted));
  return true;
}

export function wikiLinks(b: InlineBuilder, line: { from: number; text: string }): void {
  for (const link of findWikiLinks(line.text)) {
    const from = line.from + link.from;
    const to = line.from + link.to;
    if (insideExcluded(b, from + 2)) continue;
    if (b.reveal.inline(from, to)) {
      revealed(b, link, from, to);
      continue;
    }
    if (link.embed && isImagePath(link.path) && imageEmbed(b, link, from, to, line)) continue;
    if (link.embed && noteEmbed(b, link, from, to, line)) continue;
    if (!link.embed && attachmentKind(link.path) && attachmentKind(link.path) !== 'image') {
      b.replace(from, to, new AttachmentCardWidget(link.target, link.alias ?? link.path.slice(link.path.lastIndexOf('/') + 1), !wikiResolves(wikiLinkProvider(b.state), link.path), from, to));
      continue;
    }
    const resolved = wikiResolves(wikiLinkProvider(b.state), link.path);
    const bodyFrom = line.from + link.bodyFrom;
    const labelFrom = link.pipe >= 0 ? line.from + link.pipe + 1 : bodyFrom;
    const closeAt = line.from + link.from + line.text.slice(link.from, link.to).lastIndexOf(']]');
    const labelTo = link.pipe >= 0 ? closeAt : bodyFrom + link.body.length;
    if (labelTo <= labelFrom) continue;
    let cls = 'internal-link';
    if (!resolved) cls += ' is-unresolved';
    if (link.embed) cls += ' internal-embed';
    // No positions among the attributes: a mark that carried them would differ after every edit
    // above it, and the view would draw its line again. The link editor finds the link at the mark.
    b.mark(labelFrom, labelTo, cls, { 'data-href': link.target, 'aria-label': link.target, 'data-wiki-body': link.body });
    b.hide(from, labelFrom, true);
    b.hide(labelTo, to, true);
    b.insert(to, new LinkOpenWidget(link.target, { body: link.body }), 1);
  }
}
