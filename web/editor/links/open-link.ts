// Following a link target from a note: application actions, local file links, anchors in the
// note, outside addresses, and paths to notes and attachments. Outside addresses open only
// for a short list of schemes; any other scheme is asked about first, and script-like
// schemes never open.
import { fencedLineFlags } from '../../markdown/fences';
import { atxHeading } from '../../markdown/headings';
import { pairText, uiText } from '../../i18n/texts';
import { extOf, isAttachmentPath, normalizeAbsPath, parentPath, resolveRelPath } from '../../workspace';

/** Schemes handed to other applications without asking. */
export const OPEN_SCHEMES: readonly string[] = ['http:', 'https:', 'mailto:', 'tel:', 'velk:'];
/** Schemes never opened. */
export const REFUSED_SCHEMES: readonly string[] = ['javascript:', 'data:', 'vbscript:', 'blob:', 'about:'];

export type LinkTarget =
  | { kind: 'action'; id: string }
  | { kind: 'file'; path: string }
  | { kind: 'block'; id: string }
  | { kind: 'heading'; name: string }
  | { kind: 'refused'; scheme: string }
  | { kind: 'external'; url: string }
  | { kind: 'ask'; url: string; scheme: string }
  | { kind: 'path'; path: string; fragment: string };

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
// A drive letter ("C:\…") is a path, not a scheme.
const DRIVE = /^[a-z]:[\\/]/i;

/** What a link target is; the scheme is read from the parsed address, never by prefix alone. */
export function classifyLink(raw: string, internal = false): LinkTarget {
  const url = raw.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  if (/^velk-action:/i.test(url)) return { kind: 'action', id: decode(url.slice('velk-action:'.length)).trim() };
  if (url.startsWith('#^')) return { kind: 'block', id: decode(url.slice(2)).trim() };
  if (url.startsWith('#')) return { kind: 'heading', name: decode(url.slice(1)).trim() };
  // Tabs and line breaks inside a scheme do not hide it ("java\tscript:"), as in the URL parser.
  const squeezed = url.replace(/[\t\n\r]/g, '');
  // Wiki-link targets are paths: a ":" in a note name is an ordinary character.
  const m = internal || DRIVE.test(url) ? null : SCHEME.exec(squeezed);
  if (m) {
    const scheme = `${m[1]!.toLowerCase()}:`;
    if (scheme === 'file:') {
      let path: string;
      try {
        path = decode(new URL(squeezed).pathname);
      } catch {
        path = decode(squeezed.replace(/^file:\/\//i, ''));
      }
      return { kind: 'file', path };
    }
    if (REFUSED_SCHEMES.includes(scheme)) return { kind: 'refused', scheme };
    let parsed: URL;
    try {
      parsed = new URL(squeezed);
    } catch {
      return { kind: 'refused', scheme };
    }
    if (OPEN_SCHEMES.includes(parsed.protocol)) return { kind: 'external', url: parsed.href };
    return { kind: 'ask', url: parsed.href, scheme: parsed.protocol };
  }
  const hash = url.indexOf('#');
  const path = decode(hash < 0 ? url : url.slice(0, hash));
  return { kind: 'path', path, fragment: hash < 0 ? '' : url.slice(hash + 1) };
}

/** A heading's slug: lower case, whitespace runs to "-", other than letters, digits, "_" and "-" removed. */
export function headingSlug(text: string): string {
  return text.toLowerCase().trim().replace(/\s+/g, '-').replace(/[^\p{L}\p{N}_-]/gu, '');
}


/** The start of the first heading whose slug or lower-cased text is the fragment, or null. */
export function findHeading(text: string, fragment: string): number | null {
  const wanted = decode(fragment).trim();
  if (!wanted) return null;
  const lower = wanted.toLowerCase();
  let pos = 0;
  const lines = text.split('\n');
  const fenced = fencedLineFlags(lines);
  for (const [i, line] of lines.entries()) {
    if (!fenced[i]) {
      const m = atxHeading(line);
      if (m?.text && (headingSlug(m.text) === headingSlug(wanted) || m.text.toLowerCase() === lower)) return pos;
    }
    pos += line.length + 1;
  }
  return null;
}

/** The start of the first line ending with " ^id", or null. */
export function findBlock(text: string, id: string): number | null {
  if (!id) return null;
  let pos = 0;
  for (const line of text.split('\n')) {
    const trimmed = line.replace(/[ \t]+$/, '');
    if (trimmed.endsWith(` ^${id}`) || trimmed.endsWith(`\t^${id}`)) return pos;
    pos += line.length + 1;
  }
  return null;
}

/** The document a link is followed from. */
export type LinkSource =
  | { kind: 'workspace'; workspaceId: string; path: string; root: string | null }
  | { kind: 'desktop'; path: string }
  | { kind: 'handle' | 'untitled' | 'none' };

export interface LinkOpenerHost {
  source(): LinkSource;
  /** The shown note's text, and moving its cursor to a position (scrolled near the top). */
  text(): string | null;
  jump(pos: number): void;
  /** Runs the application command of a `velk-action:` link (its own notices included). */
  runActionLink(url: string): void;
  desktop: boolean;
  openExternalFile(path: string): Promise<void>;
  openExternal(url: string): Promise<boolean>;
  /** Opens an address of an unlisted scheme with the system's handler (after the user agreed). */
  openOther(url: string): Promise<boolean>;
  confirm(title: string, message: string, action: string): Promise<boolean>;
  notify(message: string, kind: 'info' | 'error'): void;
  exists(workspaceId: string, path: string): Promise<boolean>;
  diskExists(path: string): Promise<boolean>;
  /** The link index: the workspace path a link path leads to from `sourcePath`, or null. */
  resolveByIndex(path: string, sourcePath: string): { workspaceId: string; path: string } | null;
  openNote(workspaceId: string, path: string, newTab: boolean): Promise<boolean>;
  openAttachment(workspaceId: string, path: string, newTab: boolean): Promise<boolean>;
  openDisk(path: string, newTab: boolean): Promise<boolean>;
  createNote(workspaceId: string, path: string): Promise<void>;
}

const hasExtension = (path: string) => extOf(path) !== '';
const withNoteExtension = (path: string) => (hasExtension(path) ? path : `${path}.md`);
const isBare = (path: string) => !/[/\\]/.test(path);
const quoted = (text: string) => `“${text}”`;

export class LinkOpener {
  constructor(private readonly host: LinkOpenerHost) {}

  async open(raw: string, options: { newTab?: boolean; internal?: boolean } = {}): Promise<void> {
    const target = classifyLink(raw, options.internal === true);
    const host = this.host;
    switch (target.kind) {
      case 'action':
        host.runActionLink(raw.trim());
        return;
      case 'file':
        if (!host.desktop) {
          host.notify(pairText('Web 版无法打开本地文件链接。', "The web build can't open local file links."), 'error');
          return;
        }
        try {
          await host.openExternalFile(target.path);
        } catch {
          host.notify(pairText('无法打开这个文件。', 'Could not open this file.'), 'error');
        }
        return;
      case 'block':
        this.followBlock(target.id);
        return;
      case 'heading':
        this.followHeading(target.name);
        return;
      case 'refused':
        console.warn('[velk] refused to open a link of scheme', target.scheme);
        return;
      case 'external':
        await host.openExternal(target.url);
        return;
      case 'ask': {
        const agreed = await host.confirm(
          pairText('打开外部链接', 'Open link'),
          `${quoted(target.url)}\n${pairText('这个链接要用其他应用打开，确定吗？', 'This link opens in another application. Open it?')}`,
          pairText('打开', 'Open'),
        );
        if (agreed) await host.openOther(target.url);
        return;
      }
      case 'path':
        if (!target.path) {
          this.followFragment(target.fragment);
          return;
        }
        if (await this.openPath(target.path, raw, options.newTab === true)) this.followFragment(target.fragment);
    }
  }

  private followFragment(fragment: string): void {
    if (!fragment) return;
    if (fragment.startsWith('^')) this.followBlock(decode(fragment.slice(1)));
    else this.followHeading(decode(fragment));
  }

  private followBlock(id: string): void {
    const pos = findBlock(this.host.text() ?? '', id);
    if (pos === null) this.host.notify(uiText('link.noBlock', 'No block “{name}” in this file.').replace('{name}', id), 'info');
    else this.host.jump(pos);
  }

  private followHeading(name: string): void {
    const pos = findHeading(this.host.text() ?? '', name);
    if (pos === null) this.host.notify(uiText('link.noHeading', 'No heading “{name}” in this file.').replace('{name}', name), 'info');
    else this.host.jump(pos);
  }

  private cantOpen(raw: string): false {
    this.host.notify(`${pairText('无法打开', "Can't open")} ${quoted(raw)}`, 'error');
    return false;
  }

  /** Opens the file a path names; false when nothing opened. */
  private async openPath(path: string, raw: string, newTab: boolean): Promise<boolean> {
    const host = this.host;
    const source = host.source();
    if (source.kind === 'desktop') return this.openFromDisk(source.path, path, raw, newTab);
    if (source.kind === 'handle') {
      if (resolveRelPath('', path) === null) {
        host.notify(pairText('链接目标在授权文件夹外，无法打开。', 'That link points outside the folder you allowed.'), 'error');
        return false;
      }
    }
    const sourcePath = source.kind === 'workspace' ? source.path : '';
    if (isBare(path)) {
      const found = host.resolveByIndex(path, sourcePath);
      if (found) return this.openResolved(found.workspaceId, found.path, newTab);
    }
    if (source.kind !== 'workspace') return this.cantOpen(raw);
    const resolved = path.startsWith('/') ? resolveRelPath('', path) : resolveRelPath(parentPath(source.path), path);
    if (resolved === null) return this.openOutside(source, path, newTab);
    const candidate = hasExtension(resolved) ? resolved : `${resolved}.md`;
    if (await host.exists(source.workspaceId, candidate)) return this.openResolved(source.workspaceId, candidate, newTab);
    const indexed = host.resolveByIndex(path, source.path);
    if (indexed) return this.openResolved(indexed.workspaceId, indexed.path, newTab);
    if (isAttachmentPath(candidate)) return this.cantOpen(raw);
    const create = await host.confirm(
      pairText('创建文件', 'Create file?'),
      `${quoted(candidate)}\n${pairText('这个文件还不存在，要创建吗？', "This file doesn't exist yet. Create it?")}`,
      pairText('创建', 'Create'),
    );
    if (!create) return false;
    await host.createNote(source.workspaceId, candidate);
    return host.openNote(source.workspaceId, candidate, newTab);
  }

  private openResolved(workspaceId: string, path: string, newTab: boolean): Promise<boolean> {
    return isAttachmentPath(path) ? this.host.openAttachment(workspaceId, path, newTab) : this.host.openNote(workspaceId, path, newTab);
  }

  /** A path above the workspace root: looked for next to the document and up to 8 folders above the root. */
  private async openOutside(source: Extract<LinkSource, { kind: 'workspace' }>, path: string, newTab: boolean): Promise<boolean> {
    const host = this.host;
    if (source.root) {
      const folders = [normalizeAbsPath(`${source.root}/${parentPath(source.path)}`)];
      for (let dir = source.root, i = 0; i < 8 && parentPath(dir); i++) {
        dir = parentPath(dir);
        folders.push(dir);
      }
      for (const folder of folders) {
        const candidate = withNoteExtension(normalizeAbsPath(`${folder}/${path}`));
        if (await host.diskExists(candidate)) return host.openDisk(candidate, newTab);
      }
    }
    host.notify(pairText('链接目标在工作区外，找不到对应文件。', 'That link points outside the workspace and no file was found.'), 'error');
    return false;
  }

  /** Links of a document opened from outside a workspace resolve against its folder. */
  private async openFromDisk(docPath: string, path: string, raw: string, newTab: boolean): Promise<boolean> {
    const host = this.host;
    const absolute = path.startsWith('/') ? normalizeAbsPath(path) : normalizeAbsPath(`${parentPath(docPath)}/${path}`);
    const candidate = withNoteExtension(absolute);
    if (await host.diskExists(candidate)) return host.openDisk(candidate, newTab);
    if (isBare(path)) {
      const found = host.resolveByIndex(path, '');
      if (found) return this.openResolved(found.workspaceId, found.path, newTab);
    }
    return this.cantOpen(raw);
  }
}
