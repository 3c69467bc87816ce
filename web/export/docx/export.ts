// The Word export of the application: the dialog that picks how note links are written,
// and the export that builds the .docx and saves it. The document builder loads on first use.
import { pairText, type TextPair } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { baseName } from '../../workspace';
import type { TreeNode, Workspace } from '../../workspace';
import type { ImageResolver } from '../context';
import { DOCX_LINK_MODES, docxLinkMode, type DocxLinkMode } from './links';

const T = {
  title: { zh: '导出 Word', en: 'Export Word' },
  links: { zh: '笔记链接', en: 'Note links' },
  relative: { zh: '相对路径（推荐）', en: 'Relative path (recommended)' },
  velk: { zh: 'Velk 深链（需安装 Velk）', en: 'Velk deep link (requires Velk)' },
  text: { zh: '纯文本（不生成链接）', en: 'Plain text (no link)' },
  help: { zh: '链接与版式说明', en: 'Link & layout notes' },
  helpText: {
    zh: '相对路径：docx 与笔记保持相对位置时有效。Velk 深链：不受 docx 保存位置影响，接收方需安装 Velk。同文档 [[#标题]] 始终变成 Word 内部书签跳转。',
    en: 'Relative path works when the docx stays next to the notes. A Velk deep link survives moving the docx but requires Velk. Same-document [[#Heading]] links always become Word bookmark jumps.',
  },
  cancel: { zh: '取消', en: 'Cancel' },
  export: { zh: '导出', en: 'Export' },
} satisfies Record<string, TextPair>;

const MODE_LABELS: Readonly<Record<DocxLinkMode, TextPair>> = { relative: T.relative, velk: T.velk, text: T.text };

/** The dialog; answers the chosen link mode, or null when cancelled. */
export async function openDocxExportDialog(current: unknown, doc: Document = document): Promise<DocxLinkMode | null> {
  const body = doc.createElement('div');
  body.className = 'docx-export-dialog';
  const label = doc.createElement('label');
  label.className = 'docx-export-row';
  label.append(pairText(T.links), ' ');
  const select = doc.createElement('select');
  select.name = 'docxLinkMode';
  for (const mode of DOCX_LINK_MODES) {
    const option = doc.createElement('option');
    option.value = mode;
    option.textContent = pairText(MODE_LABELS[mode]);
    select.append(option);
  }
  select.value = docxLinkMode(current);
  label.append(select);
  const help = doc.createElement('details');
  help.className = 'docx-export-help';
  const summary = doc.createElement('summary');
  summary.textContent = pairText(T.help);
  const text = doc.createElement('p');
  text.textContent = pairText(T.helpText);
  help.append(summary, text);
  body.append(label, help);
  const confirmed = await modal<boolean>({
    title: pairText(T.title),
    body,
    buttons: [{ label: pairText(T.cancel), value: false }, { label: pairText(T.export), value: true, primary: true }],
    dismissValue: false,
  }, doc);
  return confirmed ? docxLinkMode(select.value) : null;
}

export interface DocxExportInput {
  markdown: string;
  title: string;
  sourcePath: string;
  linkMode: DocxLinkMode;
  workspace: Workspace | null;
  resolveImage: ImageResolver;
  resolveLink?: (target: string, sourcePath: string) => string | null;
  readNote?: (path: string) => Promise<string | null>;
}

function lowerFileName(src: string): string {
  let name = src.replace(/[?#].*$/, '');
  try {
    name = decodeURIComponent(name);
  } catch {
    // kept as written
  }
  return baseName(name).toLowerCase();
}

/** A `data:` URL's bytes, read without a fetch (the page's policy refuses fetching them). */
export function dataUrlBlob(url: string): Blob | null {
  const m = /^data:([^,;]*)((?:;[^,;]*)*),(.*)$/is.exec(url);
  if (!m) return null;
  const base64 = /;base64/i.test(m[2]!);
  try {
    const text = base64 ? atob(m[3]!) : decodeURIComponent(m[3]!);
    const bytes = base64 ? Uint8Array.from(text, (c) => c.charCodeAt(0)) : new TextEncoder().encode(text);
    return new Blob([bytes], { type: m[1] || 'text/plain' });
  } catch {
    return null;
  }
}

async function fetchBlob(url: string): Promise<Blob | null> {
  if (/^data:/i.test(url)) return dataUrlBlob(url);
  const response = await fetch(url);
  return response.ok ? response.blob() : null;
}

/**
 * Image sources → bytes: the application's resolver first; failing that, the first file of
 * the workspace (tree read once per export) with the same lower-cased file name.
 */
export function docxImageSource(input: Pick<DocxExportInput, 'workspace' | 'resolveImage'>): (src: string) => Promise<Blob | null> {
  let files: Promise<string[]> | null = null;
  const listFiles = async (): Promise<string[]> => {
    const out: string[] = [];
    const walk = (node: TreeNode) => {
      if (node.kind === 'file') out.push(node.path);
      for (const child of node.children ?? []) walk(child);
    };
    if (input.workspace) walk(await input.workspace.tree());
    return out;
  };
  return async (src) => {
    try {
      const url = await input.resolveImage(src);
      const blob = url ? await fetchBlob(url) : null;
      if (blob) return blob;
    } catch (error) {
      console.warn('[docx] image resolver failed', src, error);
    }
    if (!input.workspace) return null;
    files ??= listFiles().catch(() => []);
    const wanted = lowerFileName(src);
    const path = (await files).find((file) => baseName(file).toLowerCase() === wanted);
    return path ? input.workspace.readBlob(path).catch(() => null) : null;
  };
}

/** The .docx of a note. */
export async function buildDocxBlob(input: DocxExportInput): Promise<Blob> {
  const { markdownToDocx } = await import('./writer');
  return markdownToDocx(input.markdown, {
    title: input.title,
    sourcePath: input.sourcePath,
    linkMode: input.linkMode,
    resolveLink: (target, source) => {
      const path = input.resolveLink?.(target, source);
      return path ? { path } : null;
    },
    resolveImage: docxImageSource(input),
    ...(input.readNote ? { readNote: input.readNote } : {}),
  });
}
