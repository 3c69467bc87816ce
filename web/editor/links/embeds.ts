// Embeds of notes: `![[note]]`, `![[note#Section]]` and `![[note#^block]]` show the note's
// text (or that part of it) rendered in place, nested embeds followed three levels deep.
import { EditorView, WidgetType } from '@codemirror/view';
import { isImagePath } from '../../workspace';
import { editorHostFacet, openInternal, setImageSource, sidenoteRenderFacet } from '../core/editor-host';
import { renderMarkdownToHtml, type SidenoteMode } from '../markdown-renderer';
import { sanitizeHtml } from '../sanitize';
import { wikiLinkProvider } from './provider';
import { findWikiLinks } from './wiki-syntax';

export const MAX_EMBED_DEPTH = 3;

/** The part of a note an embed names: a block by `^id`, a section by heading, else the whole text. */
export function embedSection(text: string, subpath: string): string {
  if (!subpath) return text;
  const lines = text.split('\n');
  if (subpath.startsWith('^')) {
    const id = subpath.slice(1);
    const line = lines.find((l) => new RegExp(`(?:^|\\s)\\^${id.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`).test(l));
    if (line === undefined) return '';
    return line.replace(/\s*\^[A-Za-z0-9-]+\s*$/, '').trim() || '（空块）';
  }
  const wanted = subpath.trim().toLowerCase();
  const start = lines.findIndex((l) => {
    const m = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/.exec(l);
    return m !== null && m[2]!.trim().toLowerCase() === wanted;
  });
  if (start < 0) return '';
  const level = /^ {0,3}(#{1,6})/.exec(lines[start]!)![1]!.length;
  const body: string[] = [];
  for (const line of lines.slice(start + 1)) {
    const m = /^ {0,3}(#{1,6})[ \t]/.exec(line);
    if (m && m[1]!.length <= level) break;
    body.push(line);
  }
  const text2 = body.join('\n').trim();
  return text2 || lines[start]!.replace(/^ {0,3}#{1,6}[ \t]+/, '').trim();
}

export interface EmbedReader {
  /** The workspace path a link path leads to from the source, or null. */
  resolve(path: string, sourcePath: string): string | null;
  read(path: string): Promise<string | null>;
}

/**
 * The Markdown an embed shows, with nested note embeds expanded (as quoted blocks) down to
 * `MAX_EMBED_DEPTH`; deeper ones stay plain links. Null when the target leads nowhere or is
 * the note itself.
 */
export async function embedMarkdown(target: string, sourcePath: string, reader: EmbedReader, depth = 1, seen: ReadonlySet<string> = new Set([sourcePath])): Promise<{ path: string; markdown: string } | null> {
  const hash = target.indexOf('#');
  const linkPath = (hash < 0 ? target : target.slice(0, hash)).trim();
  const subpath = hash < 0 ? '' : target.slice(hash + 1).trim();
  const path = linkPath ? reader.resolve(linkPath, sourcePath) : sourcePath;
  if (!path || (seen.has(path) && !subpath) || (path === sourcePath && !subpath)) return null;
  const text = await reader.read(path);
  if (text === null) return null;
  let markdown = embedSection(text, subpath);
  if (markdown.includes('![[')) {
    const parts: string[] = [];
    for (const line of markdown.split('\n')) {
      const links = findWikiLinks(line).filter((l) => l.embed && !isImagePath(l.path));
      if (!links.length) {
        parts.push(line);
        continue;
      }
      let out = line;
      for (const link of links.reverse()) {
        let replacement = `[[${link.body}]]`;
        // The note shown counts as the first level.
        if (depth + 1 < MAX_EMBED_DEPTH && !seen.has(reader.resolve(link.path, path) ?? '')) {
          const nested = await embedMarkdown(link.target, path, reader, depth + 1, new Set([...seen, path]));
          if (nested) replacement = `\n\n${nested.markdown.split('\n').map((l) => `> ${l}`).join('\n')}\n\n`;
        }
        out = out.slice(0, link.from) + replacement + out.slice(link.to);
      }
      parts.push(out);
    }
    markdown = parts.join('\n');
  }
  return { path, markdown: markdown || '（空文档）' };
}

type EmbedResult = { path: string; html: string } | null;
const cache = new Map<string, Promise<EmbedResult>>();
let generation = 0;

/** Forgets every loaded embed (the shown document changed). */
export function clearEmbedCache(): void {
  generation += 1;
  cache.clear();
}

function loadEmbed(target: string, sourcePath: string, reader: EmbedReader, sidenotes: SidenoteMode): Promise<EmbedResult> {
  const key = `${sidenotes}\0${sourcePath}\0${target}`;
  const known = cache.get(key);
  if (known) return known;
  const started = generation;
  const loading = embedMarkdown(target, sourcePath, reader).then((found) => {
    if (!found || started !== generation) return null;
    return { path: found.path, html: sanitizeHtml(renderMarkdownToHtml(found.markdown, { sidenotes })) };
  }, () => null);
  cache.set(key, loading);
  return loading;
}

export class NoteEmbedWidget extends WidgetType {
  constructor(readonly target: string, readonly sourcePath: string, readonly quoteClass: string) { super(); }

  override eq(other: NoteEmbedWidget): boolean {
    return other.target === this.target && other.sourcePath === this.sourcePath && other.quoteClass === this.quoteClass;
  }

  override get estimatedHeight(): number {
    return 80;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement('div');
    wrap.className = `md-embed-wrap${this.quoteClass ? ` ${this.quoteClass}` : ''}`;
    wrap.contentEditable = 'false';
    const header = document.createElement('a');
    header.className = 'md-embed-link';
    header.textContent = this.target;
    header.addEventListener('click', (event) => {
      event.preventDefault();
      openInternal(view.state.facet(editorHostFacet), this.target, view, { newTab: event.ctrlKey || event.metaKey });
    });
    const body = document.createElement('div');
    body.className = 'md-embed-body';
    body.textContent = '…';
    wrap.append(header, body);
    const provider = wikiLinkProvider(view.state);
    const reader = provider?.embedReader?.();
    if (!reader) {
      body.textContent = `[[${this.target}]]`;
      return wrap;
    }
    void loadEmbed(this.target, this.sourcePath, reader, view.state.facet(sidenoteRenderFacet)).then((result) => {
      if (!result) {
        wrap.classList.add('md-embed-missing');
        body.textContent = `[[${this.target}]]`;
        return;
      }
      const template = document.createElement('template');
      template.innerHTML = result.html;
      for (const link of template.content.querySelectorAll('a')) link.removeAttribute('href');
      for (const img of template.content.querySelectorAll('img')) {
        const src = img.getAttribute('src') ?? '';
        img.removeAttribute('src');
        setImageSource(img, view.state.facet(editorHostFacet), src, () => img.classList.add('is-missing'));
      }
      body.replaceChildren(template.content);
      view.requestMeasure();
    });
    return wrap;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
