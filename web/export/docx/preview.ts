// The preview of a Word attachment (docx-preview, loaded on first use), its web images held
// back until asked for, its links limited to web, mail and in-document targets, and the
// buttons that open the file with the system's application or download it.
import { pairText, uiText } from '../../i18n/texts';
import type { ToastOptions } from '../../ui/toast';
import type { Workspace } from '../../workspace';

export const PREVIEW_TEXTS = {
  rendering: () => uiText('docx.rendering', 'Rendering preview…'),
  refused: (name: string) => uiText('docx.previewRefused', '“{name}” is too large or damaged to preview.').replace('{name}', name),
  failed: () => uiText('docx.previewFailed', 'Preview failed to render. Use the button above to convert this document to Markdown.'),
  externalBlocked: (n: number) => uiText('docx.externalBlocked', "{n} external images weren't loaded.").replace('{n}', String(n)),
  loadExternal: () => uiText('docx.loadExternal', 'Load external images'),
  openWithSystem: () => pairText('用系统应用打开', 'Open with system app'),
  download: () => pairText('下载', 'Download'),
  opened: () => pairText('已用系统默认程序打开。', 'Opened with the system default app.'),
  unavailable: () => uiText('file.revealUnavailable', 'This is only available when a disk folder is open in the desktop app.'),
};

export const DOCX_PREVIEW_OPTIONS = {
  inWrapper: true,
  breakPages: true,
  ignoreLastRenderedPageBreak: true,
  renderComments: false,
  renderAltChunks: false,
  useBase64URL: false,
} as const;

export interface DocxPreviewOptions {
  /** The file's name, for the refusal text. */
  name?: string;
  /** True once the viewer was closed: rendering stops there. */
  closed?(): boolean;
  /** Attaches the viewer's zoom and outline tools to the rendered wrapper. */
  attachTools?(wrapper: HTMLElement): void;
  /** Opens an outside address (the program's link opener). */
  openExternal?(url: string): unknown;
  /** The renderer (docx-preview by default). */
  render?: (blob: Blob, body: HTMLElement, styles: HTMLElement, options: typeof DOCX_PREVIEW_OPTIONS) => Promise<unknown>;
}

const REMOTE = /^(?:https?:)?\/\//i;
const held = new WeakMap<HTMLImageElement, string>();

/** Holds back web images; a banner says how many and loads them on request. Answers the count. */
export function blockExternalDocxImages(root: HTMLElement): number {
  const blocked: HTMLImageElement[] = [];
  for (const img of root.querySelectorAll('img')) {
    const src = img.getAttribute('src') ?? '';
    if (!REMOTE.test(src.trim())) continue;
    held.set(img, src);
    img.removeAttribute('src');
    img.classList.add('docx-external-img');
    blocked.push(img);
  }
  if (!blocked.length) return 0;
  const doc = root.ownerDocument;
  const banner = doc.createElement('div');
  banner.className = 'docx-external-banner';
  const text = doc.createElement('span');
  text.textContent = PREVIEW_TEXTS.externalBlocked(blocked.length);
  const button = doc.createElement('button');
  button.type = 'button';
  button.textContent = PREVIEW_TEXTS.loadExternal();
  button.addEventListener('click', () => {
    for (const img of blocked) {
      const src = held.get(img);
      if (src) img.setAttribute('src', src);
      img.classList.remove('docx-external-img');
    }
    banner.remove();
  });
  banner.append(text, ' ', button);
  root.prepend(banner);
  return blocked.length;
}

const SAFE_LINK = /^(?:https?:|mailto:)/i;

/**
 * Links of a rendered document keep only web, mail and in-document targets and open through
 * the program's link opener: the renderer copies a relationship's target as it is, so a
 * received file could carry `javascript:` links.
 */
export function mendDocxLinks(root: HTMLElement, openExternal: (url: string) => unknown): void {
  for (const link of root.querySelectorAll('a')) {
    const href = (link.getAttribute('href') ?? '').replace(/[\u0000-\u0020]/g, '');
    if (href.startsWith('#')) continue;
    link.removeAttribute('href');
    link.removeAttribute('target');
    if (!SAFE_LINK.test(href)) continue;
    link.setAttribute('href', href);
    link.setAttribute('rel', 'noopener noreferrer');
    link.addEventListener('click', (event) => {
      event.preventDefault();
      void openExternal(href);
    });
  }
}

/** Damaged packages, inflating bombs and entity declarations never reach the renderer's XML parser. */
async function checkPackage(blob: Blob): Promise<void> {
  const { checkDocxPackage } = await import('./package-check');
  await checkDocxPackage(await blob.arrayBuffer());
}

async function defaultRender(blob: Blob, body: HTMLElement, styles: HTMLElement, options: typeof DOCX_PREVIEW_OPTIONS): Promise<unknown> {
  const { renderAsync } = await import('docx-preview');
  return renderAsync(blob, body, styles, { ...options });
}

/** Renders a Word document into the viewer's container. Answers false when it failed. */
export async function renderDocxPreview(container: HTMLElement, blob: Blob, options: DocxPreviewOptions = {}): Promise<boolean> {
  const doc = container.ownerDocument;
  const status = doc.createElement('div');
  status.className = 'docx-preview-status';
  status.textContent = PREVIEW_TEXTS.rendering();
  container.replaceChildren(status);
  const body = doc.createElement('div');
  body.className = 'docx-preview-body';
  try {
    await checkPackage(blob);
    await (options.render ?? defaultRender)(blob, body, body, DOCX_PREVIEW_OPTIONS);
    if (options.closed?.()) return false;
    mendDocxLinks(body, options.openExternal ?? ((url) => import('../../ui/files').then((files) => files.openExternalUrl(url))));
    container.replaceChildren(body);
    blockExternalDocxImages(body);
    const wrapper = body.querySelector<HTMLElement>('.docx-wrapper');
    if (wrapper) options.attachTools?.(wrapper);
    return true;
  } catch (error) {
    console.error('[docx] preview failed', error);
    if (options.closed?.()) return false;
    const refused = error instanceof Error && error.name === 'DocxRefusedError';
    status.textContent = refused ? PREVIEW_TEXTS.refused(options.name || 'Word') : PREVIEW_TEXTS.failed();
    status.classList.add('is-error');
    container.replaceChildren(status);
    return false;
  }
}

export interface SystemAppHost {
  workspace(): Workspace | null;
  toast(message: string, options?: ToastOptions): void;
  /** The native command channel (desktop shell only). */
  invoke?(command: 'open_external_file', args: { path: string }): Promise<unknown>;
}

/** Opens a workspace file with the system's default application (desktop shell, disk folders). */
export async function openPathInSystemApp(host: SystemAppHost, path: string, silent = false): Promise<boolean> {
  const root = host.workspace()?.root;
  if (!root || !host.invoke) {
    host.toast(PREVIEW_TEXTS.unavailable(), { kind: 'error' });
    return false;
  }
  await host.invoke('open_external_file', { path: `${root.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}` });
  if (!silent) host.toast(PREVIEW_TEXTS.opened(), { kind: 'success' });
  return true;
}

export interface OfficeButtonOptions {
  /** The desktop shell: the button opens the file with the system's application. */
  desktop: boolean;
  /** Icon only (the label as its tooltip). */
  iconOnly?: boolean;
  openInSystemApp(): unknown;
  /** The file's bytes and name, for the download button outside the desktop shell. */
  bytes?: () => Blob | null;
  fileName: string;
  save(blob: Blob, name: string): unknown;
}

/** The attachment's action: open with the system app (desktop), else download; null when neither applies. */
export function officeActionButton(doc: Document, options: OfficeButtonOptions): HTMLButtonElement | null {
  const blob = options.desktop ? null : options.bytes?.() ?? null;
  if (!options.desktop && !blob) return null;
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'office-action-button';
  const label = options.desktop ? PREVIEW_TEXTS.openWithSystem() : PREVIEW_TEXTS.download();
  if (options.iconOnly) {
    button.title = label;
    button.setAttribute('aria-label', label);
  } else button.textContent = label;
  button.addEventListener('click', () => {
    if (options.desktop) void options.openInSystemApp();
    else void options.save(blob!, options.fileName);
  });
  return button;
}
