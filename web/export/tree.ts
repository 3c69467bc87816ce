// The export tree: the note rendered into `#write` with math, diagrams, plugin code
// blocks, resolved images and optional heading numbers, inside a `velk-export` root.
import { preloadCodeLanguages } from '../editor';
import { renderAllDiagrams } from '../editor';
import { renderMarkdownToHtml, renderMarkdownToHtmlPieces, renderPluginCodeBlocks, type PluginCodeBlockHandler, type RenderOptions, type SidenoteMode } from '../editor';
import { mdClass } from '../markdown/vocabulary';
import { typesetAll } from '../editor';
import type { ExportContext } from './context';
import { blobToDataUrl } from './images';
import { expandNoteEmbeds } from './embeds';
import { linkWikiLinks } from './links';

export interface ExportTreeOptions {
  embedImages?: boolean;
  sidenotes?: SidenoteMode;
  /** Plugin code-block renderers by language. */
  pluginBlocks?: ReadonlyMap<string, PluginCodeBlockHandler>;
  /** Resolves wiki links (unresolved ones are marked); the context's resolver when not given. */
  resolveLink?: RenderOptions['resolveLink'];
  document?: Document;
  /** The size of the pieces of `renderExportPieces`, in the renderer's tokens. */
  tokensPerPiece?: number;
}

export const IMAGE_WAIT_MS = 3000;
const PLUGIN_STYLE = 'style[data-velk-sdk-css]';

async function embed(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return blobToDataUrl(await response.blob());
}

async function resolveImages(root: HTMLElement, context: ExportContext, embedImages: boolean): Promise<void> {
  await Promise.all(Array.from(root.querySelectorAll('img')).map(async (img) => {
    const src = img.getAttribute('src') ?? '';
    if (!src) return;
    const remote = /^https?:/i.test(src);
    const inline = /^data:/i.test(src);
    if ((remote || inline) && !embedImages) return;
    try {
      const resolved = inline ? src : await context.resolveImage(src);
      if (!resolved) return;
      img.setAttribute('src', embedImages && !/^data:/i.test(resolved) ? await embed(resolved) : resolved);
    } catch (error) {
      console.warn('[export] image left as it was', src, error);
    }
  }));
}

async function settle(step: string, work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch (error) {
    console.error(`[export] ${step}`, error);
  }
}

function linkResolver(context: ExportContext, options: ExportTreeOptions): RenderOptions['resolveLink'] {
  if (options.resolveLink) return options.resolveLink;
  const resolve = context.resolveLink;
  if (!resolve) return undefined;
  return (target, source) => {
    const path = resolve(target, source);
    return path ? { path } : null;
  };
}

function renderOptions(context: ExportContext, options: ExportTreeOptions): RenderOptions {
  return { sourcePath: () => context.sourcePath, resolveLink: linkResolver(context, options), sidenotes: options.sidenotes ?? 'margin' };
}

/** Links, embedded notes, plugin blocks, math, diagrams and images of rendered markup, in place. */
async function finishTree(root: HTMLElement, context: ExportContext, options: ExportTreeOptions, numberHeadings: ((root: ParentNode) => void) | null, headingIds?: ReadonlySet<string>): Promise<void> {
  const resolvePath = (target: string, source: string) => linkResolver(context, options)?.(target, source)?.path ?? null;
  linkWikiLinks(root, context.sourcePath, resolvePath, context.sourcePath, headingIds);
  await settle('note embeds', () => expandNoteEmbeds(root, context.sourcePath, resolvePath, context.readNote));
  if (options.pluginBlocks?.size) await settle('plugin code blocks', () => renderPluginCodeBlocks(root, options.pluginBlocks!));
  await settle('math', () => typesetAll(root));
  await settle('diagrams', () => renderAllDiagrams(root));
  await resolveImages(root, context, options.embedImages === true);
  for (const element of root.querySelectorAll('[data-math], [data-diagram]')) element.removeAttribute('data-source');
  numberHeadings?.(root);
}

/** Renders the note into a detached `#write` element. */
export async function renderExportTree(markdown: string, context: ExportContext, options: ExportTreeOptions = {}): Promise<HTMLElement> {
  const doc = options.document ?? document;
  await settle('code languages', () => preloadCodeLanguages(markdown));
  const html = renderMarkdownToHtml(markdown, renderOptions(context, options));
  const write = doc.createElement('div');
  write.id = 'write';
  write.innerHTML = html;
  await finishTree(write, context, options, context.headingNumbers ? headingNumberer() : null);
  return write;
}

/**
 * The inside of `#write` as markup, piece by piece (runs of whole top-level blocks, each
 * rendered, finished and serialised in a detached element of its own and let go): joined,
 * it is `renderExportTree`'s `innerHTML`, without the whole tree ever existing. Null when the
 * note must render whole: raw HTML, plugin code blocks (their style sheets are gathered over
 * the whole tree) or heading numbers with a table of contents (its entries take the numbers
 * of headings below it).
 */
export async function renderExportPieces(markdown: string, context: ExportContext, options: ExportTreeOptions = {}): Promise<AsyncIterable<string> | null> {
  const doc = options.document ?? document;
  const plugins = options.pluginBlocks;
  const pieces = renderMarkdownToHtmlPieces(markdown, renderOptions(context, options), {
    tokensPerPiece: options.tokensPerPiece,
    keepWhole: (type, info) => (type === 'velk_toc' && context.headingNumbers)
      || (type === 'fence' && !!plugins?.size && [...plugins.keys()].some((name) => name.toLowerCase() === (info.trim().split(/\s+/)[0] ?? '').toLowerCase())),
  });
  if (!pieces) return null;
  await settle('code languages', () => preloadCodeLanguages(markdown));
  const numberHeadings = context.headingNumbers ? headingNumberer() : null;
  return {
    async *[Symbol.asyncIterator]() {
      for (const html of pieces) {
        const holder = doc.createElement('div');
        holder.innerHTML = html;
        await finishTree(holder, context, options, numberHeadings, pieces.headingIds);
        yield holder.innerHTML;
        // A turn of the event loop between pieces, so the window keeps painting.
        await new Promise<void>((resolve) => setTimeout(resolve, 0));
      }
    },
  };
}

const HEADINGS = 'h1, h2, h3, h4, h5, h6';

/** Numbers the headings ("1", "1.1", "0.1" …); a section marker starts the count again. */
export function numberExportHeadings(write: HTMLElement): void {
  headingNumberer()(write);
}

/** Heading numbering whose count goes on from one root to the next (the pieces of one note). */
export function headingNumberer(): (root: ParentNode) => void {
  const counters = [0, 0, 0, 0, 0, 0];
  const numbers = new Map<string, string>();
  return (root) => {
    for (const element of root.querySelectorAll<HTMLElement>(`${HEADINGS}, .${mdClass.section}[data-section]`)) {
      if (!/^H[1-6]$/.test(element.tagName)) {
        counters.fill(0);
        continue;
      }
      const level = Number(element.tagName[1]);
      counters[level - 1]! += 1;
      counters.fill(0, level);
      const number = counters.slice(0, level).join('.');
      element.dataset.number = number;
      const label = element.ownerDocument.createElement('span');
      label.className = 'md-heading-number';
      label.textContent = /[、）)]$/.test(number) ? number : `${number} `;
      element.prepend(label);
      if (element.id) numbers.set(element.id, label.textContent);
    }
    for (const link of root.querySelectorAll<HTMLAnchorElement>(`.${mdClass.tocInner}`)) {
      const href = link.getAttribute('href') ?? '';
      const label = href.startsWith('#') ? numbers.get(href.slice(1)) : undefined;
      if (label) link.prepend(label);
    }
  };
}

/** Takes the plugin style elements out of the tree and answers their CSS. */
export function takePluginCss(root: HTMLElement): string {
  const parts: string[] = [];
  for (const style of root.querySelectorAll(PLUGIN_STYLE)) {
    parts.push(style.textContent ?? '');
    style.remove();
  }
  return parts.filter((css) => css.trim()).join('\n');
}

/** Breaks up `</style` so style text cannot close its element and start markup. */
export function inertStyleText(css: string): string {
  return css.replace(/<\/(style)/gi, '<\\/$1');
}

/** The export tree with its style element, for rendering off screen. */
export async function buildExportElement(markdown: string, context: ExportContext, options: ExportTreeOptions = {}): Promise<HTMLElement> {
  const doc = options.document ?? document;
  const write = await renderExportTree(markdown, context, options);
  const pluginCss = takePluginCss(write);
  const root = doc.createElement('div');
  root.className = ['velk-export', context.bodyClass].filter(Boolean).join(' ');
  if (context.bodyStyle) root.setAttribute('style', context.bodyStyle);
  const style = doc.createElement('style');
  style.textContent = inertStyleText([context.css, pluginCss].filter((css) => css.trim()).join('\n'));
  const content = doc.createElement('div');
  content.className = 'velk-export-content';
  content.append(write);
  root.append(style, content);
  return root;
}

/** Resolves when every image inside has loaded or failed, or after 3 s. */
export function waitForImages(root: ParentNode, timeoutMs = IMAGE_WAIT_MS): Promise<void> {
  const pending = Array.from(root.querySelectorAll('img')).filter((img) => !img.complete);
  if (!pending.length) return Promise.resolve();
  const loads = pending.map((img) => new Promise<void>((resolve) => {
    img.addEventListener('load', () => resolve(), { once: true });
    img.addEventListener('error', () => resolve(), { once: true });
  }));
  return Promise.race([Promise.all(loads).then(() => undefined), new Promise<void>((resolve) => setTimeout(resolve, timeoutMs))]);
}
