// HTML from the clipboard (web pages, office programs, chat windows) to Markdown of our
// dialect. The HTML is parsed in an inert document and sanitised before anything reads it;
// scripts and style sheets go with their content, page chrome and hidden parts are dropped,
// lazy images get their real address, embedded players are kept only from known hosts.
import DOMPurify from 'dompurify';
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';

/** Video-player hosts whose frames stay players, with the path their player pages start with. */
export const PLAYER_HOSTS: Readonly<Record<string, string>> = {
  'player.bilibili.com': '/player.html',
  'www.youtube.com': '/embed/',
  'www.youtube-nocookie.com': '/embed/',
  'player.vimeo.com': '/video/',
  'v.qq.com': '/txp/iframe/',
  'player.youku.com': '/embed/',
};

/** Link wrappers of content sites that send readers to an outside address through themselves. */
export const REDIRECT_HOSTS: readonly string[] = ['link.zhihu.com', 'link.juejin.cn', 'link.csdn.net', 'www.jianshu.com', 'gitee.com', 'mp.weixin.qq.com'];
const REDIRECT_PARAMS = ['target', 'url', 'to', 'u'];

/** Class names of copy buttons, line-number gutters, code toolbars and lazy-image placeholders. */
const CHROME_SELECTOR = [
  'button', 'input', 'select', 'textarea', 'svg', '.copy-code-btn', '.code-copy', '.copy-btn', '.hljs-ln-numbers', '.line-numbers-rows',
  '.code-toolbar > .toolbar', '.pre-numbering', '.gutter', '.lazy-placeholder', '.image-placeholder',
].join(',');
const PLACEHOLDER_CLASS = /(?:^|\s)(?:lazy-placeholder|image-placeholder|placeholder)(?:\s|$)/i;
const HTTP = /^https?:\/\//i;
const VIDEO_TEXT = '视频';

const purifyProfile = {
  FORBID_TAGS: ['script', 'style', 'object', 'embed', 'form', 'meta', 'title', 'link'],
  ADD_TAGS: ['iframe', 'video', 'source'],
  ADD_ATTR: ['data-math', 'data-display', 'lang', 'data-src', 'data-original', 'data-backsrc', 'data-alt', 'poster', 'controls',
    'allow', 'allowfullscreen', 'frameborder', 'scrolling', 'data-lang'],
  ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|tel|data|blob|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  KEEP_CONTENT: true,
};

function secureAddress(src: string): string {
  if (src.startsWith('//')) return `https:${src}`;
  return src.replace(/^http:\/\//i, 'https://');
}

/** Whether a frame address is a player of a known host. */
export function isAllowedPlayer(src: string): boolean {
  try {
    const url = new URL(src);
    const path = PLAYER_HOSTS[url.hostname.toLowerCase()];
    return url.protocol === 'https:' && path !== undefined && url.pathname.startsWith(path);
  } catch {
    return false;
  }
}

function videoLink(doc: Document, href: string): HTMLElement {
  const a = doc.createElement('a');
  a.href = href;
  a.textContent = VIDEO_TEXT;
  return a;
}

function rebuildFrames(doc: Document): void {
  for (const frame of [...doc.querySelectorAll('iframe')]) {
    const raw = frame.getAttribute('data-src') || frame.getAttribute('src') || '';
    const src = secureAddress(raw.trim());
    if (isAllowedPlayer(src)) {
      const clean = doc.createElement('iframe');
      clean.setAttribute('src', src);
      clean.setAttribute('title', frame.getAttribute('title') || VIDEO_TEXT);
      clean.setAttribute('allowfullscreen', 'true');
      const allow = frame.getAttribute('allow');
      if (allow) clean.setAttribute('allow', allow);
      clean.setAttribute('loading', 'lazy');
      frame.replaceWith(clean);
    } else if (HTTP.test(src)) frame.replaceWith(videoLink(doc, src));
    else frame.remove();
  }
  for (const video of [...doc.querySelectorAll('video')]) {
    const src = video.getAttribute('src') || video.querySelector('source')?.getAttribute('src') || '';
    if (!HTTP.test(src)) {
      video.remove();
      continue;
    }
    const clean = doc.createElement('video');
    clean.setAttribute('src', src);
    clean.setAttribute('controls', '');
    const poster = video.getAttribute('poster');
    if (poster && HTTP.test(poster)) clean.setAttribute('poster', poster);
    video.replaceWith(clean);
  }
}

function hiddenByStyle(element: Element): boolean {
  const style = (element.getAttribute('style') ?? '').toLowerCase().replace(/\s+/g, '');
  return /display:none|visibility:hidden|(?:^|;)opacity:0(?:\.0*)?(?:;|$)/.test(style);
}

function removeChrome(doc: Document): void {
  for (const element of [...doc.body.querySelectorAll(CHROME_SELECTOR)]) element.remove();
  for (const element of [...doc.body.querySelectorAll('[style]')]) if (hiddenByStyle(element)) element.remove();
}

function fixImages(doc: Document): void {
  for (const img of [...doc.querySelectorAll('img')]) {
    const lazy = ['data-src', 'data-original', 'data-backsrc'].map((a) => img.getAttribute(a) ?? '').find((v) => HTTP.test(v.trim()) || v.trim().startsWith('//'));
    let src = (lazy ?? img.getAttribute('src') ?? '').trim();
    if (!src || /^data:/i.test(src) || PLACEHOLDER_CLASS.test(img.className)) {
      img.remove();
      continue;
    }
    if (src.startsWith('//')) src = `https:${src}`;
    img.setAttribute('src', src);
    img.removeAttribute('srcset');
    if (!img.getAttribute('alt')) {
      const alt = img.getAttribute('data-alt') || img.getAttribute('title') || '';
      if (alt) img.setAttribute('alt', alt);
    }
  }
}

/** The outside address a wrapped link leads to, or null. */
export function unwrapRedirect(href: string): string | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (!REDIRECT_HOSTS.includes(url.hostname.toLowerCase())) return null;
  for (const name of REDIRECT_PARAMS) {
    const value = url.searchParams.get(name);
    if (value && HTTP.test(value)) return value;
  }
  return null;
}

const BLOCKISH = 'p,div,section,article,ul,ol,li,table,pre,blockquote,h1,h2,h3,h4,h5,h6,img,video,iframe,figure,hr';
const NOT_INSIDE = 'h1,h2,h3,h4,h5,h6,pre,code,table,ul,ol,blockquote';

function pixels(value: string): number | null {
  const m = /^([\d.]+)(px|pt)?$/i.exec(value.trim());
  if (!m) return null;
  const n = Number(m[1]);
  return m[2]?.toLowerCase() === 'pt' ? n * (4 / 3) : n;
}

function styleOf(element: HTMLElement): { size: number | null; bold: boolean; color: string } {
  const style = element.style;
  const weight = style.fontWeight;
  const bold = weight === 'bold' || Number(weight) >= 600 || ['B', 'STRONG'].includes(element.tagName);
  return { size: style.fontSize ? pixels(style.fontSize) : null, bold, color: style.color.replace(/\s+/g, '').toLowerCase() };
}

const PLAIN_COLORS = new Set(['', 'black', '#000', '#000000', 'rgb(0,0,0)', '#222', '#222222', 'rgb(34,34,34)', '#333', '#333333', 'rgb(51,51,51)']);

function styledHeadings(doc: Document): void {
  for (const element of [...doc.body.querySelectorAll<HTMLElement>('p,section,div')]) {
    if (element.closest(NOT_INSIDE) || element.querySelector(BLOCKISH)) continue;
    const text = (element.textContent ?? '').trim();
    if (!text || text.length > 90 || /[。！？；：]$/.test(text)) continue;
    let look = styleOf(element);
    for (const child of element.querySelectorAll<HTMLElement>('span,strong,b,font')) {
      if ((child.textContent ?? '').trim().length >= text.length * 0.8) {
        const inner = styleOf(child);
        look = { size: inner.size ?? look.size, bold: look.bold || inner.bold, color: inner.color || look.color };
      }
    }
    const size = look.size ?? 0;
    let level = 0;
    if (size >= 24 || (size >= 20 && (look.bold || !PLAIN_COLORS.has(look.color)))) level = 2;
    else if (look.bold && size >= 17) level = 3;
    if (!level) continue;
    const heading = doc.createElement(`h${level}`);
    heading.textContent = text;
    element.replaceWith(heading);
  }
}

function normaliseHeadings(doc: Document): void {
  const headings = [...doc.body.querySelectorAll<HTMLElement>('h1,h2,h3,h4,h5,h6')];
  for (const h of headings) if (!(h.textContent ?? '').trim()) h.remove();
  const kept = headings.filter((h) => h.isConnected);
  if (!kept.length) return;
  const shift = 2 - Math.min(...kept.map((h) => Number(h.tagName[1])));
  for (const h of kept) {
    const level = Math.min(6, Math.max(2, Number(h.tagName[1]) + shift));
    if (level === Number(h.tagName[1])) continue;
    const next = doc.createElement(`h${level}`);
    next.append(...h.childNodes);
    h.replaceWith(next);
  }
}

function codeLanguage(pre: HTMLElement): string {
  const code = pre.querySelector('code');
  for (const element of [code, pre]) {
    if (!element) continue;
    const lang = element.getAttribute('lang') || element.getAttribute('data-lang');
    if (lang) return lang.trim();
    const m = /(?:^|\s)(?:language|lang)-([\w+#-]+)/.exec(element.className);
    if (m) return m[1]!;
  }
  return '';
}

let service: TurndownService | null = null;
let purifier: ReturnType<typeof DOMPurify> | null = null;

/** A converter with the program's options and rules (Word import adds its own on top). */
export function createTurndown(): TurndownService {
  const td = new TurndownService({
    headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-', emDelimiter: '*', hr: '---', strongDelimiter: '**',
  });
  td.use(gfm);
  td.remove(['script', 'style', 'meta', 'title']);
  td.addRule('math', {
    filter: (node) => node.nodeType === 1 && (node as HTMLElement).hasAttribute('data-math'),
    replacement: (_content, node) => {
      const element = node as HTMLElement;
      const tex = element.getAttribute('data-math') ?? '';
      return element.getAttribute('data-display') === 'true' ? `\n\n$$\n${tex}\n$$\n\n` : `$${tex}$`;
    },
  });
  td.addRule('sidenote', {
    filter: (node) => node.nodeType === 1 && (node as HTMLElement).classList.contains('md-sidenote'),
    replacement: (content) => `^[${content.trim()}]`,
  });
  td.addRule('sidenoteMark', {
    filter: (node) => node.nodeType === 1 && (node as HTMLElement).classList.contains('md-sidenote-ref'),
    replacement: () => '',
  });
  td.addRule('underline', { filter: ['u', 'ins'], replacement: (content) => `<u>${content}</u>` });
  td.addRule('mark', { filter: ['mark'], replacement: (content) => `==${content}==` });
  // Two tildes: one is subscript in the dialect.
  td.addRule('strike', { filter: (node) => ['DEL', 'S', 'STRIKE'].includes(node.nodeName), replacement: (content) => `~~${content}~~` });
  td.addRule('sub', { filter: ['sub'], replacement: (content) => `~${content}~` });
  td.addRule('sup', { filter: ['sup'], replacement: (content) => `^${content}^` });
  td.addRule('fence', {
    filter: (node) => node.nodeName === 'PRE',
    replacement: (_content, node) => {
      const pre = node as HTMLElement;
      const code = (pre.querySelector('code') ?? pre).textContent ?? '';
      const fence = code.includes('```') ? '~~~' : '```';
      return `\n\n${fence}${codeLanguage(pre)}\n${code.replace(/\n$/, '')}\n${fence}\n\n`;
    },
  });
  td.addRule('players', {
    filter: ['iframe', 'video'],
    replacement: (_content, node) => `\n\n${(node as HTMLElement).outerHTML}\n\n`,
  });
  return td;
}

function turndown(): TurndownService {
  service ??= createTurndown();
  return service;
}

/** Markdown for pasted HTML; "" when nothing readable is left. */
export function htmlToMarkdown(html: string): string {
  // Parsed inert: nothing in it runs or loads while it is read.
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  rebuildFrames(parsed);
  // An instance of our own: the renderer's hooks on the shared one do not apply here.
  purifier ??= DOMPurify(window);
  const clean = purifier.sanitize(parsed.body.innerHTML, purifyProfile);
  const doc = new DOMParser().parseFromString(`<body>${clean}</body>`, 'text/html');
  removeChrome(doc);
  fixImages(doc);
  rebuildFrames(doc);
  for (const a of doc.querySelectorAll('a[href]')) {
    const target = unwrapRedirect(a.getAttribute('href') ?? '');
    if (target) a.setAttribute('href', target);
  }
  styledHeadings(doc);
  normaliseHeadings(doc);
  // An empty element counts as blank to the converter; the formula's text keeps it.
  for (const math of doc.body.querySelectorAll('[data-math]')) if (!(math.textContent ?? '').trim()) math.textContent = math.getAttribute('data-math');
  // Pages write spaces they want kept as `&nbsp;` (WebKit marks its own as
  // Apple-converted spaces): in a note they are ordinary spaces.
  const markdown = turndown().turndown(doc.body).replace(/\u00a0/g, ' ');
  return markdown.replace(/\n{3,}/g, '\n\n').trim();
}
