// The one sanitising profile for HTML that leaves the Markdown renderer, HTML
// blocks and inline HTML in the editor. DOMPurify parses the markup in an inert
// document, so nothing in it (an `onerror`, a script) runs before it is clean;
// `style` elements never pass, so a note cannot restyle the program.

import DOMPurify from 'dompurify';

const allowedUri = /^(?:(?:https?|mailto|tel|data|blob|file):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;
const iframeSandbox = 'allow-scripts allow-same-origin allow-popups allow-presentation';

const profile = {
  ADD_TAGS: ['iframe', 'video', 'audio', 'source', 'details', 'summary', 'kbd', 'mark', 'u', 'font', 'center'],
  ADD_ATTR: ['allow', 'allowfullscreen', 'frameborder', 'scrolling', 'target', 'controls', 'poster', 'sandbox',
    'data-math', 'data-display', 'data-diagram', 'data-source', 'lang', 'align', 'color', 'size', 'face'],
  ALLOWED_URI_REGEXP: allowedUri,
  FORBID_TAGS: ['style'],
};

let hookInstalled = false;

// Frames load only over https, sandboxed; `//host` sources get https.
function installIframeHook(): void {
  if (hookInstalled) return;
  hookInstalled = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'IFRAME') return;
    const element = node as Element;
    let src = element.getAttribute('src') || element.getAttribute('data-src') || '';
    if (src.startsWith('//')) {
      src = 'https:' + src;
      element.setAttribute('src', src);
    }
    if (/^https:/i.test(src)) {
      if (!element.getAttribute('src')) element.setAttribute('src', src);
      element.setAttribute('sandbox', iframeSandbox);
      return;
    }
    element.parentNode?.removeChild(element);
  });
  // DOMPurify trims attribute values; a link or image title and an alt text keep
  // the line breaks they were written with.
  DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    if (data.attrName !== 'title' && data.attrName !== 'alt') return;
    const written = (node as Element).getAttribute(data.attrName);
    if (written !== null && written.trim() === data.attrValue) data.attrValue = written;
  });
}

/** HTML sanitised with the program's profile. */
export function sanitizeHtml(html: string): string {
  installIframeHook();
  return DOMPurify.sanitize(html, profile) as string;
}

/**
 * Parse HTML into an inert fragment (a `template`'s content: no script runs, no
 * image loads) so code can work on it before it is sanitised.
 */
export function parseInert(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

/** The markup of an inert fragment. */
export function fragmentHtml(fragment: DocumentFragment): string {
  const holder = document.createElement('template');
  holder.content.appendChild(fragment);
  return holder.innerHTML;
}
