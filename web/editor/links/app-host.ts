// The application's side of links and images in the editor: the link opener over the
// workbench and the link index, the image resolver over the shown document, and each
// pane's link provider, which the wiki-link decorations read.
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { REFRESH_INDEXES_EVENT, type OpenDocument } from '../../documents';
import type { DesktopFS } from '../../documents';
import type { MetadataCache } from '../../index';
import { isAttachmentPath, isImagePath, isNotePath } from '../../workspace';
import type { Workspace } from '../../workspace';
import type { Workbench } from '../../workbench';
import type { EditorHost } from '../core/editor-host';
import { clearImageFailures } from '../images/failures';
import { changesImages, ImageUrlCache, MissingImageRetry, type ImageFile, type ImageOwner } from '../images/resolve-image';
import { WORKSPACE_FS_CHANGE_EVENT, type WorkspaceFsChange } from '../../workspace';
import { refreshEffect } from '../live-preview/reveal';
import { clearEmbedCache } from './embeds';
import { LinkOpener, type LinkSource } from './open-link';
import './links.css';
import { collectGlobalBlocks } from './block-completion';
import { wikiLinkProvider, type WikiBlock, type WikiFile, type WikiLinkProvider } from './provider';
import { findWikiLinks } from './wiki-syntax';
import { wikiResolves } from './wiki-decorations';

const MAX_GLOBAL = 200;
/** How long link resolutions settle before open notes are checked for links that changed. */
const RESOLUTION_SETTLE_MS = 250;

/** What one editor pane shows. */
export interface PaneShows {
  doc(): OpenDocument | null;
  text(): string | null;
}

export interface AppLinkParts {
  bench: Workbench;
  metadata: MetadataCache;
  /** The workspace the link index covers. */
  indexedWorkspace(): Workspace | null;
  desktopFS(): DesktopFS | null;
  desktop: boolean;
  openExternalFile(path: string): Promise<void>;
  openExternal(url: string): Promise<boolean>;
  openOther(url: string): Promise<boolean>;
  runActionLink(url: string): boolean;
  notify(message: string, kind: 'info' | 'error' | 'success'): void;
  linkFormat(): 'markdown' | 'wikilink';
  views(): EditorView[];
  /** The notes the full-text index finds for a query, best first. */
  searchHits?(query: string, limit: number): readonly string[];
}

export class AppLinks {
  readonly opener: LinkOpener;
  readonly images: ImageUrlCache;
  private readonly retry: MissingImageRetry;
  private readonly ownerKeys = new Map<object, string>();
  private revision = 0;
  /** Per shown editor: what its wiki links resolved to when last drawn. */
  private readonly drawnResolutions = new WeakMap<EditorView, string>();
  private resolutionTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly parts: AppLinkParts) {
    this.opener = new LinkOpener({
      source: () => this.linkSource(),
      text: () => parts.bench.pane?.editor.text() ?? parts.bench.doc?.text ?? null,
      jump: (pos) => parts.bench.jumpTo(pos),
      runActionLink: (url) => void parts.runActionLink(url),
      desktop: parts.desktop,
      openExternalFile: (path) => parts.openExternalFile(path),
      openExternal: (url) => parts.openExternal(url),
      openOther: (url) => parts.openOther(url),
      confirm: (title, message, action) => parts.bench.host.confirm(title, message, action),
      notify: (message, kind) => parts.notify(message, kind),
      exists: async (workspaceId, path) => (await this.workspace(workspaceId)?.exists(path).catch(() => false)) ?? false,
      diskExists: async (path) => ((await parts.desktopFS()?.stat(path).catch(() => null)) ?? null) !== null,
      resolveByIndex: (path, sourcePath) => this.resolveByIndex(path, sourcePath),
      openNote: (workspaceId, path, newTab) => this.openLocation({ kind: 'workspace', workspaceId, path }, newTab),
      openAttachment: (workspaceId, path, newTab) => this.openLocation({ kind: 'attachment', workspaceId, path }, newTab),
      openDisk: (path, newTab) => this.openLocation({ kind: 'desktop', path }, newTab),
      createNote: async (workspaceId, path) => {
        const workspace = this.workspace(workspaceId);
        if (!workspace) throw new Error(`no workspace ${workspaceId}`);
        await workspace.writeText(path, '');
        workspace.invalidateTree?.();
        parts.bench.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      },
    });
    this.images = new ImageUrlCache({
      readDisk: async (path) => {
        const bytes = await parts.desktopFS()?.readBytes(path);
        return bytes ? new Blob([bytes]) : null;
      },
      findByName: (reference, owner) => this.findImage(reference, owner),
      createObjectURL: (blob) => URL.createObjectURL(blob),
      revokeObjectURL: (url) => URL.revokeObjectURL(url),
    });
    this.retry = new MissingImageRetry(() => this.images.missing, () => this.retryMissing());
    parts.metadata.on('changed', () => this.retry.indexChanged(++this.revision));
    parts.metadata.on('resolved', () => this.scheduleResolutionCheck());
    parts.bench.host.document.defaultView?.addEventListener(WORKSPACE_FS_CHANGE_EVENT, (event) => {
      const change = (event as CustomEvent<WorkspaceFsChange>).detail;
      const location = this.doc()?.location;
      const root = location?.kind === 'workspace' ? this.workspace(location.workspaceId)?.root ?? null : null;
      if (change && changesImages(change, root)) this.imagesChanged();
    });
  }

  /** What one pane's editor knows of the workspace's links: resolved against the note that pane shows. */
  private linkProvider(pane?: PaneShows): WikiLinkProvider {
    const parts = this.parts;
    const shown = () => (pane ? pane.doc() : this.doc());
    const sourcePath = () => this.sourcePath(shown());
    return {
      files: () => this.files().filter((f) => isNotePath(f.path)),
      attachments: () => this.files().filter((f) => isAttachmentPath(f.path)),
      aliases: () => parts.metadata.aliases,
      resolve: (path, sourcePath) => this.linkResolves(path, sourcePath, shown()),
      resolvePath: (path) => parts.metadata.getFirstLinkpathDest(path, sourcePath())?.path ?? null,
      sourcePath: () => sourcePath(),
      linkFormat: () => parts.linkFormat(),
      headings: (path) => {
        const file = parts.metadata.getFirstLinkpathDest(path, sourcePath());
        return file ? parts.metadata.getFileCache(file.path).headings.map((h) => ({ level: h.level, heading: h.heading })) : null;
      },
      blockBacklinks: (id, line) => {
        const source = sourcePath();
        const block = parts.metadata.getFileCache(source).blocks.find((b) => b.id === id);
        if (!block || block.line !== line) return [];
        return parts.metadata.blockBacklinks(source, id);
      },
      openAt: (path, line) => void parts.bench.openPathAtLine(path, line).catch((error) => parts.bench.host.error(error)),
      embedReader: () => ({
        resolve: (path, sourcePath) => parts.metadata.getFirstLinkpathDest(path, sourcePath)?.path ?? null,
        read: async (path) => (await parts.indexedWorkspace()?.readText(path).catch(() => null)) ?? null,
      }),
      blockCandidates: async (linkPath, query) => {
        const path = parts.metadata.getFirstLinkpathDest(linkPath, sourcePath())?.path;
        if (!path) return [];
        return (await parts.metadata.blockCandidates(linkPath, sourcePath(), query)).map((b) => ({ ...b, path }));
      },
      globalHeadings: (query) => this.globalHeadings(query),
      globalBlocks: (query) => this.globalBlocks(query),
      ensureBlockId: (path, id, firstLine, writeLine) => this.ensureBlockId(path, id, firstLine, writeLine),
      linkLabel: (path) => {
        const name = path.slice(path.lastIndexOf('/') + 1).toLowerCase();
        const unique = parts.metadata.paths.filter((p) => p.slice(p.lastIndexOf('/') + 1).toLowerCase() === name).length <= 1;
        return (unique ? path.slice(path.lastIndexOf('/') + 1) : path).replace(/\.md$/i, '');
      },
      createFile: async (path) => {
        const workspace = parts.indexedWorkspace();
        if (!workspace || (await workspace.exists(path).catch(() => true))) return;
        await workspace.writeText(path, '');
        workspace.invalidateTree?.();
        parts.bench.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      },
    };
  }

  /** The editor-host members for links and images of one pane (images resolve against the pane's own document). */
  editorHost(pane?: PaneShows): EditorHost {
    return {
      openLink: (url, _view, options) => void this.opener.open(url, options).catch((error) => this.parts.bench.host.error(error)),
      openInternalLink: (target, _view, options) =>
        void this.opener.open(target, { ...options, internal: true }).catch((error) => this.parts.bench.host.error(error)),
      resolveImage: (reference) => this.resolveImage(reference, pane),
      openImageFile: (reference) => void this.openImageFile(reference, pane).catch((error) => this.parts.bench.host.error(error)),
      tags: () => this.tags(),
      wikiLinks: this.linkProvider(pane),
    };
  }

  /** Opens the file an image reference shows: a workspace file in the attachment viewer, a disk file with the system. */
  private async openImageFile(reference: string, pane?: PaneShows): Promise<void> {
    const doc = pane ? pane.doc() : this.doc();
    const file = await this.images.locate(reference, this.imageOwner(doc, pane ? pane.text() : null));
    if (!file) {
      this.parts.notify(`Image not found: ${reference}`, 'error');
      return;
    }
    if ('disk' in file) await this.parts.openExternalFile(file.disk);
    else await this.openLocation({ kind: 'attachment', workspaceId: file.workspace.id, path: file.path }, false);
  }

  /** Headings of every indexed note containing the query (any letter case), at most 200. */
  private globalHeadings(query: string): { file: string; heading: string; level: number }[] {
    const q = query.trim().toLowerCase();
    const out: { file: string; heading: string; level: number }[] = [];
    for (const file of this.parts.metadata.paths) {
      for (const h of this.parts.metadata.getFileCache(file).headings) {
        if (h.heading.toLowerCase().includes(q)) out.push({ file, heading: h.heading, level: h.level });
        if (out.length >= MAX_GLOBAL) return out;
      }
    }
    return out;
  }

  /** Blocks of every note for a query (see `collectGlobalBlocks`). */
  private globalBlocks(query: string): Promise<WikiBlock[]> {
    const { metadata } = this.parts;
    const view = this.parts.bench.pane?.view;
    const source = this.sourcePath();
    return collectGlobalBlocks(query, {
      active: view ? { path: source, text: view.state.doc.toString(), cursorLine: view.state.doc.lineAt(view.state.selection.main.head).number - 1 } : null,
      searchHits: (q, limit) => this.parts.searchHits?.(q, limit) ?? [],
      read: async (path) => (await this.parts.indexedWorkspace()?.readText(path).catch(() => null)) ?? null,
      recorded: function* () {
        for (const path of metadata.paths) {
          for (const b of metadata.getFileCache(path).blocks) {
            yield { path, id: b.id, text: b.text, line: b.line, fromLine: b.fromLine, toLine: b.toLine, writeLine: b.toLine };
          }
        }
      },
    });
  }

  /** Ends a note's block with " ^id" unless its line already ends with an id; false when the note is missing. */
  private async ensureBlockId(path: string, id: string, _firstLine: number, writeLine: number): Promise<boolean> {
    const workspace = this.parts.indexedWorkspace();
    const text = workspace ? await workspace.readText(path).catch(() => null) : null;
    if (!workspace || text === null) return false;
    const lines = text.split('\n');
    const line = lines[writeLine];
    if (line === undefined) return false;
    if (/(?:^|\s)\^[A-Za-z0-9-]+\s*$/.test(line.replace(/\r$/, ''))) return true;
    const cr = line.endsWith('\r') ? '\r' : '';
    const body = cr ? line.slice(0, -1) : line;
    lines[writeLine] = `${body}${/\s$/.test(body) ? '' : ' '}^${id}${cr}`;
    await workspace.writeText(path, lines.join('\n'));
    this.parts.bench.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    return true;
  }

  /** Every tag of the indexed notes, most used first. */
  private tags(): string[] {
    const counts = new Map<string, number>();
    for (const path of this.parts.metadata.paths) {
      for (const { tag } of this.parts.metadata.getFileCache(path).tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
    }
    return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0])).map(([tag]) => tag);
  }

  resolveImage(reference: string, pane?: PaneShows): string | Promise<string | null> | null {
    const doc = pane ? pane.doc() : this.doc();
    const owner = this.imageOwner(doc, pane ? pane.text() : null);
    const key = this.keyOf(owner, doc);
    // A pane that shows another document than before releases the addresses read so far.
    const paneKey = pane ?? this;
    if (this.ownerKeys.get(paneKey) !== key) {
      const before = this.ownerKeys.get(paneKey);
      this.ownerKeys.set(paneKey, key);
      if (before !== undefined && ![...this.ownerKeys.values()].includes(before)) {
        this.images.revokeAll();
        clearEmbedCache();
      }
    }
    return this.images.resolve(reference, owner);
  }

  /** Images changed on disk: every URL is read again and the editors redraw. */
  imagesChanged(): void {
    this.images.revokeAll();
    clearEmbedCache();
    clearImageFailures((src) => /^(?:https?|data):/i.test(src));
    this.refreshViews();
  }

  private retryMissing(): void {
    this.images.missing.clear();
    clearImageFailures((src) => /^(?:https?|data):/i.test(src));
    this.refreshViews();
  }

  private refreshViews(): void {
    for (const view of this.parts.views()) view.dispatch({ effects: refreshEffect.of(null) });
  }

  private scheduleResolutionCheck(): void {
    if (this.resolutionTimer !== null) clearTimeout(this.resolutionTimer);
    this.resolutionTimer = setTimeout(() => {
      this.resolutionTimer = null;
      this.redrawChangedLinks();
    }, RESOLUTION_SETTLE_MS);
  }

  /** Redraws the open notes whose wiki links now resolve differently (a target created, deleted or renamed);
   * a view not checked before is redrawn once, as it may have been drawn before the index knew the workspace. */
  redrawChangedLinks(): void {
    for (const view of this.parts.views()) {
      const signature = this.linkSignature(view.state);
      const drawn = this.drawnResolutions.get(view);
      this.drawnResolutions.set(view, signature);
      if (drawn !== signature) view.dispatch({ effects: refreshEffect.of(null) });
    }
  }

  /** What each wiki link of the text resolves to, in the decorations' own terms. */
  private linkSignature(state: EditorState): string {
    const provider = wikiLinkProvider(state);
    const marks: string[] = [];
    for (const line of state.doc.iterLines()) for (const link of findWikiLinks(line)) marks.push(wikiResolves(provider, link.path) ? '1' : '0');
    return marks.join('');
  }

  private workspace(id: string): Workspace | null {
    return this.parts.bench.docs.workspaces.get(id) ?? null;
  }

  private async openLocation(location: Parameters<Workbench['openLocation']>[0], newTab: boolean): Promise<boolean> {
    await this.parts.bench.openLocation(location, { newTab });
    return true;
  }

  /** The indexed notes (the index lists notes only). */
  private files(): WikiFile[] {
    return this.parts.metadata.paths.map((path) => ({ path, basename: path.slice(path.lastIndexOf('/') + 1), mtime: 0 }));
  }

  private doc(): OpenDocument | null {
    return this.parts.bench.doc;
  }

  private sourcePath(doc: OpenDocument | null = this.doc()): string {
    const location = doc?.location;
    return location && (location.kind === 'workspace' || location.kind === 'desktop') ? location.path : '';
  }

  private linkSource(): LinkSource {
    const doc = this.doc();
    if (!doc) return { kind: 'none' };
    const location = doc.location;
    switch (location.kind) {
      case 'workspace':
        return { kind: 'workspace', workspaceId: location.workspaceId, path: location.path, root: this.workspace(location.workspaceId)?.root ?? null };
      case 'desktop':
        return { kind: 'desktop', path: location.path };
      case 'handle':
        return { kind: 'handle' };
      default:
        return { kind: 'untitled' };
    }
  }

  private linkResolves(path: string, sourcePath: string, doc: OpenDocument | null): boolean {
    const location = doc?.location;
    if (!location || location.kind !== 'workspace') return true;
    if (this.parts.metadata.getFirstLinkpathDest(path, sourcePath)) return true;
    // Before the index knows the workspace nothing counts as missing.
    return this.parts.metadata.paths.length === 0;
  }

  private resolveByIndex(path: string, sourcePath: string): { workspaceId: string; path: string } | null {
    const workspace = this.parts.indexedWorkspace();
    if (!workspace) return null;
    const file = this.parts.metadata.getFirstLinkpathDest(path, sourcePath);
    return file ? { workspaceId: workspace.id, path: file.path } : null;
  }

  private findImage(reference: string, owner: ImageOwner): ImageFile | null {
    const workspace = this.parts.indexedWorkspace();
    if (!workspace) return null;
    const source = owner.kind === 'workspace' && owner.workspace.id === workspace.id ? owner.path : '';
    const file = this.parts.metadata.getFirstLinkpathDest(reference, source);
    return file && isImagePath(file.path) ? { workspace, path: file.path } : null;
  }

  private imageOwner(doc: OpenDocument | null, paneText: string | null): ImageOwner {
    const text = paneText ?? (doc === this.doc() ? this.parts.bench.pane?.editor.text() : null) ?? doc?.text ?? '';
    const location = doc?.location;
    if (location?.kind === 'workspace') {
      const workspace = this.workspace(location.workspaceId);
      if (workspace) return { kind: 'workspace', workspace, path: location.path, text };
    }
    if (location?.kind === 'desktop') return { kind: 'desktop', path: location.path, text };
    return { kind: location?.kind === 'handle' ? 'handle' : 'untitled', text };
  }

  private keyOf(owner: ImageOwner, doc: OpenDocument | null): string {
    if (owner.kind === 'workspace') return `w\0${owner.workspace.id}\0${owner.path}`;
    if (owner.kind === 'desktop') return `d\0${owner.path}`;
    return `${owner.kind}\0${doc?.id ?? ''}`;
  }
}
