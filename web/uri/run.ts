// Performing a `velk:` link: open a note (at a line, heading or block), export it, create or
// append to a note, or finish a sign-in. The runner talks to the application only through
// `UriHost`, never throws, and writes only when the user allowed writing through links.
import { pairText, uiText } from '../i18n/texts';
import { plainAddition } from '../capture';
import { MAX_LINK_TEXT, findBlockLine, findHeadingLine, isAbsoluteLinkPath, linkRelativePath, parseVelkUri, type UriAction } from './parse';

export type NoticeKind = 'error' | 'success' | 'info';

/** The active editor as the runner needs it. */
export interface UriEditor {
  text(): string;
  /** Places the cursor at a line (from 1) and column (from 1), both clamped, scrolls it into view and focuses. */
  placeCursor(line: number, column: number): void;
  /** Inserts text at the end as user input, the cursor at the new end, scrolled into view. */
  appendAtEnd(text: string): void;
  /** Whether the active note is an outline note. */
  outline(): boolean;
}

export interface UriWorkspace {
  readonly id: string;
  exists(path: string): Promise<boolean>;
  writeText(path: string, text: string): Promise<void>;
  createFolder?(path: string): Promise<void>;
}

export interface UriHost {
  uriWrite(): boolean;
  notice(message: string, kind: NoticeKind, timeout?: number): void;
  log(message: string, detail?: unknown): void;
  recordUsage(event: string, props: Record<string, unknown>): void;
  workspace(): UriWorkspace | null;
  openDesktopWorkspace(root: string): Promise<unknown>;
  /** Opens a file by absolute path; answers whether it became the active document. */
  openDesktopFile(path: string): Promise<boolean>;
  openWorkspaceNote(workspaceId: string, path: string): Promise<unknown>;
  uniquePath(workspace: UriWorkspace, folder: string, fileName: string): Promise<string>;
  /** Tells the indexes and the file tree that files changed. */
  refreshIndexes(): void;
  refreshTree(): void;
  openDailyNote(): Promise<boolean>;
  readClipboard(): Promise<string>;
  runCommand(id: string): unknown;
  editor(): UriEditor | null;
  /** Finishes a sign-in; absent until sign-in exists. */
  completeAuth?(code: string, state: string): Promise<{ name?: string | null; email?: string | null } | null | undefined>;
  authChanged(): void;
}

const EXPORT_COMMANDS = { pdf: 'export.pdf', docx: 'export.docx', html: 'export.html', markdown: 'export.markdown' } as const;
const tooLongText = () => uiText('uri.tooLong', "This link's content is too long (over 8 KB). Use the clipboard instead.");

export class UriRunner {
  constructor(private readonly host: UriHost) {}

  /** Parses and performs a link; every failure ends as a notice or a log line. */
  async run(link: string): Promise<void> {
    const host = this.host;
    try {
      const parsed = parseVelkUri(String(link));
      if (!parsed.ok) {
        if (parsed.reason === 'too-long') host.notice(tooLongText(), 'error');
        else if (parsed.reason === 'conflict') host.notice(uiText('uri.conflict', 'Give either body or clipboard, not both.'), 'error');
        else host.log(`[uri] ignored ${String(link).slice(0, 120)} ${parsed.reason}`);
        return;
      }
      host.recordUsage('uri_action', { kind: parsed.action.kind });
      await this.perform(parsed.action);
    } catch (error) {
      host.log('[uri] action failed', error);
      host.notice(uiText('uri.failed', "Couldn't complete that link action."), 'error');
    }
  }

  private async perform(action: UriAction): Promise<void> {
    switch (action.kind) {
      case 'open':
        await this.open(action);
        return;
      case 'export':
        if (!(await this.open({ path: action.path, vault: action.vault }))) return;
        await new Promise((resolve) => setTimeout(resolve, 0));
        await this.host.runCommand(EXPORT_COMMANDS[action.format]);
        return;
      case 'auth-error': {
        const text =
          action.error === 'access_denied'
            ? pairText('已取消 Dilmo 登录', 'Dilmo sign-in was cancelled')
            : pairText('Dilmo 登录失败：', 'Dilmo sign-in failed: ') + (action.description || action.error);
        this.host.notice(text, 'error', 7000);
        return;
      }
      case 'auth':
        await this.auth(action.code, action.state);
        return;
      case 'new':
      case 'append':
        await this.write(action);
        return;
    }
  }

  private async auth(code: string, state: string): Promise<void> {
    const complete = this.host.completeAuth;
    if (!complete) {
      this.host.log('[uri] sign-in is not available');
      return;
    }
    try {
      const user = await complete.call(this.host, code, state);
      this.host.authChanged();
      this.host.notice(pairText('已登录 Dilmo：', 'Signed in to Dilmo: ') + (user?.name || user?.email || ''), 'success');
      this.host.authChanged();
    } catch (error) {
      this.host.notice(error instanceof Error ? error.message : String(error), 'error', 6000);
    }
  }

  /** Opens the link's note and positions the editor; answers whether the note was opened. */
  private async open(target: { path?: string; heading?: string; block?: string; line?: number; ch?: number; vault?: string }): Promise<boolean> {
    const host = this.host;
    if (target.vault && isAbsoluteLinkPath(target.vault)) await host.openDesktopWorkspace(target.vault);
    if (!target.path) return true;
    if (isAbsoluteLinkPath(target.path)) {
      if (!(await host.openDesktopFile(target.path))) return false;
    } else {
      const relative = linkRelativePath(target.path);
      const workspace = host.workspace();
      if (!relative || !workspace || !(await workspace.exists(relative))) {
        host.notice(uiText('uri.notFound', 'Note not found: {path}').replace('{path}', target.path), 'error');
        return false;
      }
      await host.openWorkspaceNote(workspace.id, relative);
    }
    this.position(target);
    return true;
  }

  private position(target: { heading?: string; block?: string; line?: number; ch?: number }): void {
    const editor = this.host.editor();
    if (!editor) return;
    if (target.line !== undefined) {
      editor.placeCursor(target.line, target.ch ?? 1);
      return;
    }
    if (target.heading !== undefined) {
      const line = findHeadingLine(editor.text(), target.heading);
      if (line === null) this.host.notice(uiText('uri.headingNotFound', 'Heading not found: {heading}').replace('{heading}', target.heading), 'error');
      else editor.placeCursor(line, 1);
      return;
    }
    if (target.block !== undefined) {
      const line = findBlockLine(editor.text(), target.block);
      const id = target.block.trim().replace(/^\^/, '');
      if (line === null) this.host.notice(uiText('uri.blockNotFound', 'Block not found: ^{block}').replace('{block}', id), 'error');
      else editor.placeCursor(line, 1);
    }
  }

  /** The text a write link carries: its body or the clipboard's text; null after a notice. */
  private async textOf(action: { body: string; clipboard: boolean }): Promise<string | null> {
    const host = this.host;
    let text = action.body;
    if (action.clipboard) {
      try {
        text = await host.readClipboard();
      } catch (error) {
        host.log('[uri] clipboard', error);
        host.notice(uiText('uri.clipboardFailed', "Couldn't read the clipboard."), 'error');
        return null;
      }
      if (!text.trim()) {
        host.notice(uiText('uri.clipboardEmpty', 'The clipboard is empty.'), 'error');
        return null;
      }
    }
    if (text.length > MAX_LINK_TEXT) {
      host.notice(tooLongText(), 'error');
      return null;
    }
    return text;
  }

  private async write(action: Extract<UriAction, { kind: 'new' | 'append' }>): Promise<void> {
    const host = this.host;
    if (!host.uriWrite()) {
      host.notice(uiText('uri.writeDisabled', 'Writing via links is turned off in Preferences.'), 'error');
      return;
    }
    const text = await this.textOf(action);
    if (text === null) return;
    if (action.daily) {
      if (await host.openDailyNote()) this.appendToEditor(text);
      return;
    }
    if (action.kind === 'new') {
      await this.create(action.title, action.folder, text);
      return;
    }
    if (!action.path) {
      host.notice(uiText('uri.missingPath', 'This link needs a path or daily=true.'), 'error');
      return;
    }
    if (isAbsoluteLinkPath(action.path)) {
      if (await host.openDesktopFile(action.path)) this.appendToEditor(text);
      return;
    }
    const relative = linkRelativePath(action.path);
    const workspace = host.workspace();
    if (!relative || !workspace) {
      host.notice(uiText('uri.badPath', "That path isn't allowed in a link."), 'error');
      return;
    }
    if (!(await workspace.exists(relative))) {
      if (!action.create) {
        host.notice(uiText('uri.notFound', 'Note not found: {path}').replace('{path}', relative), 'error');
        return;
      }
      await createParent(workspace, relative);
      await workspace.writeText(relative, '');
      host.refreshIndexes();
    }
    await host.openWorkspaceNote(workspace.id, relative);
    this.appendToEditor(text);
  }

  private async create(title: string, folderText: string, text: string): Promise<void> {
    const host = this.host;
    const workspace = host.workspace();
    if (!workspace) throw new Error('no workspace is open');
    const name = noteName(title) || uiText('uri.untitled', 'Capture');
    const folder = linkRelativePath(folderText);
    if (folder && workspace.createFolder && !(await workspace.exists(folder))) await workspace.createFolder(folder);
    const path = await host.uniquePath(workspace, folder, `${name}.md`);
    await workspace.writeText(path, text && !text.endsWith('\n') ? `${text}\n` : text);
    host.refreshIndexes();
    host.refreshTree();
    await host.openWorkspaceNote(workspace.id, path);
    host.notice(uiText('uri.created', 'Saved “{name}”.').replace('{name}', name), 'success');
  }

  private appendToEditor(text: string): void {
    const editor = this.host.editor();
    if (!editor) return;
    const addition = plainAddition(editor.text(), text, editor.outline());
    if (addition) editor.appendAtEnd(addition);
  }
}

/** A new note's name from a link title: its last segment, without control characters, at most 80 characters. */
export function noteName(title: string): string {
  const last = title.split(/[/\\]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  return last.replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, 80);
}

async function createParent(workspace: UriWorkspace, path: string): Promise<void> {
  const slash = path.lastIndexOf('/');
  if (slash <= 0 || !workspace.createFolder) return;
  const folder = path.slice(0, slash);
  if (!(await workspace.exists(folder))) await workspace.createFolder(folder);
}
