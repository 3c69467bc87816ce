// Embeds of notes in an export: `![[note]]`, `![[note#Section]]` and `![[note#^block]]` show
// that text rendered in place, as the editor shows them (nested embeds as quotes, three levels
// deep), instead of a bare hint.
import { embedMarkdown } from '../editor';
import { renderMarkdownToHtml } from '../editor';
import { mdClass } from '../markdown/vocabulary';
import { parentPath, relativePath, resolveRelPath } from '../workspace';
import { linkWikiLinks, type ExportLinkResolver } from './links';

/** A note's text by workspace path, or null when it cannot be read. */
export type NoteReader = (path: string) => Promise<string | null>;

const WRAP_STYLE = 'display:block;margin:.4em 0;padding:6px 12px;border-left:3px solid var(--primary-color,#4183c4);'
  + 'background:rgba(127,127,127,.06);border-radius:0 6px 6px 0';
const LINK_STYLE = 'display:block;font-size:.85em;color:var(--meta-content-color,#888);text-decoration:none';

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Relative image sources of an embedded note, rebased from its folder onto the exported note's. */
function rebaseImages(body: HTMLElement, embeddedPath: string, sourcePath: string): void {
  for (const img of body.querySelectorAll('img')) {
    const src = img.getAttribute('src') ?? '';
    if (!src || src.startsWith('/') || /^[a-z][a-z0-9+.-]*:/i.test(src) || !src.includes('/')) continue;
    const path = resolveRelPath(parentPath(embeddedPath), decoded(src.replace(/[?#].*$/, '')));
    if (path) img.setAttribute('src', relativePath(parentPath(sourcePath), path));
  }
}

/** The block an embed stands for: the paragraph it stands alone in, else the embed itself. */
function placeOf(embed: HTMLElement): HTMLElement {
  const parent = embed.parentElement;
  if (parent?.tagName === 'P' && parent.childElementCount === 1 && !(parent.textContent ?? '').replace(embed.textContent ?? '', '').trim()) return parent;
  return embed;
}

/** Replaces every resolvable note embed of the tree by the text it names. */
export async function expandNoteEmbeds(write: HTMLElement, sourcePath: string, resolve: ExportLinkResolver | undefined, read: NoteReader | undefined): Promise<void> {
  if (!resolve || !read) return;
  const reader = { resolve: (path: string, from: string) => resolve(path, from) ?? null, read };
  for (const embed of Array.from(write.querySelectorAll<HTMLElement>(`span.${mdClass.internalEmbed}:not(.${mdClass.unresolved})`))) {
    const target = embed.getAttribute('src') ?? '';
    const found = target ? await embedMarkdown(target, sourcePath, reader).catch(() => null) : null;
    if (!found) continue;
    const doc = write.ownerDocument;
    const wrap = doc.createElement('div');
    wrap.className = 'md-embed-wrap';
    wrap.setAttribute('style', WRAP_STYLE);
    const link = doc.createElement('a');
    link.className = 'md-embed-link';
    link.setAttribute('style', LINK_STYLE);
    link.setAttribute('href', relativePath(parentPath(sourcePath), found.path).split('/').map(encodeURIComponent).join('/'));
    link.textContent = target;
    const body = doc.createElement('div');
    body.className = 'md-embed-body';
    body.innerHTML = renderMarkdownToHtml(found.markdown, {
      sourcePath: () => found.path,
      resolveLink: (path, from) => {
        const dest = resolve(path, from);
        return dest ? { path: dest } : null;
      },
    });
    linkWikiLinks(body, found.path, resolve, sourcePath);
    rebaseImages(body, found.path, sourcePath);
    wrap.append(link, body);
    placeOf(embed).replaceWith(wrap);
  }
}
