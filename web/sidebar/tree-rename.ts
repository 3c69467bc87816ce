// Renaming in the file tree: a name field in the row itself. Enter or leaving the field
// renames through the application, Escape cancels; a refused name keeps the field open.
import { uiText } from '../i18n/texts';
import { ancestorsOf } from './tree-model';
import { decideRename, startRenameState, type RenameState } from './inline-rename';
import { OPERATION_MISSING } from './operations';
import type { Sidebar } from './sidebar';

const RENAME_FIELD_CLASS = 'tree-rename-input';

export function isRenameField(target: EventTarget | null): boolean {
  return (target as HTMLElement | null)?.classList?.contains(RENAME_FIELD_CLASS) === true;
}

export class TreeRename {
  state: RenameState | null = null;
  /** The name field, once a draw has placed it in its row. */
  input: HTMLInputElement | null = null;

  constructor(private readonly view: Sidebar) {}

  /** Shows a name field in the row of `path`. */
  start(path: string, options: { isFolder?: boolean; created?: boolean; reveal?: boolean } = {}): void {
    const isFolder = options.isFolder ?? this.view.rows.find((r) => r.entry.path === path)?.entry.kind === 'directory';
    this.state = startRenameState(path, isFolder, options.created === true);
    this.input = null;
    void this.reveal(path, options.reveal !== false);
  }

  /** Brings the renamed row into view (re-reading the tree while it is not listed yet) and focuses its field. */
  async reveal(path: string, reread = true): Promise<boolean> {
    const view = this.view;
    for (const folder of ancestorsOf(path)) view.expanded.add(folder);
    for (let attempt = 0; attempt < 4; attempt++) {
      if (this.state?.path !== path) return false;
      if (attempt) await new Promise((resolve) => setTimeout(resolve, 120));
      if (attempt || (reread && (view.treeStale || !view.tree))) {
        if (attempt) view.treeStale = true;
        await view.renderFiles();
      } else view.rebuild();
      if (this.state?.path !== path) return false;
      const index = view.rows.findIndex((r) => r.entry.path === path);
      if (index < 0) continue;
      view.focusedPath = path;
      view.scrollIntoView(index);
      view.draw(true);
      this.input?.focus();
      return true;
    }
    this.state = null;
    return false;
  }

  /** The name field for a row being drawn (the same field across redraws). */
  field(state: RenameState): HTMLInputElement {
    if (this.input) {
      this.input.value = state.value;
      return this.input;
    }
    const input = this.view.host.document.createElement('input');
    input.type = 'text';
    input.className = RENAME_FIELD_CLASS;
    input.value = state.value;
    input.spellcheck = false;
    input.setAttribute('aria-label', uiText('file.rename', 'Rename…'));
    input.addEventListener('focus', () => {
      if (state.focused) return;
      state.focused = true;
      input.select();
    });
    input.addEventListener('input', () => {
      state.value = input.value;
      state.pristine = false;
      input.classList.remove('is-invalid');
    });
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        void this.commit(false);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        this.end(true);
      }
    });
    input.addEventListener('blur', (event) => {
      if (this.view.redrawing || isRenameField(event.relatedTarget)) return;
      if (this.state === state && !state.busy) void this.commit(true);
    });
    for (const type of ['pointerdown', 'click', 'dblclick', 'contextmenu']) input.addEventListener(type, (event) => event.stopPropagation());
    this.input = input;
    return input;
  }

  /** Ends renaming; `refocus` puts the focus back on the row. */
  private end(refocus: boolean): void {
    const state = this.state;
    if (!state) return;
    const view = this.view;
    const hadFocus = view.host.document.activeElement === this.input;
    this.state = null;
    this.input = null;
    view.draw(true);
    if (refocus && hadFocus) {
      const index = view.rows.findIndex((r) => r.entry.path === state.path);
      if (index >= 0) view.focusRow(index);
    }
  }

  /**
   * Renames to the typed name through the application. A refused or failed rename keeps the
   * field open with the typed text, unless the commit came from leaving the field.
   */
  async commit(fromBlur: boolean): Promise<boolean> {
    const state = this.state;
    if (!state || state.busy) return false;
    const view = this.view;
    const decision = decideRename(state);
    if (decision.kind === 'cancel') {
      this.end(!fromBlur);
      return false;
    }
    if (decision.kind === 'error') {
      view.host.toast?.(decision.message, { timeout: 4000 });
      if (fromBlur) this.end(false);
      else this.input?.classList.add('is-invalid');
      return false;
    }
    const run = view.host.runOperation?.('renamePathTo', [view.workspaceId, state.path, decision.name, state.isFolder]) ?? OPERATION_MISSING;
    if (run === OPERATION_MISSING) {
      view.runOperation('renamePathTo', []);
      this.end(!fromBlur);
      return false;
    }
    state.busy = true;
    let ok = false;
    try {
      ok = (await run) === true;
    } catch (error) {
      console.warn('[sidebar] rename', error);
    } finally {
      state.busy = false;
    }
    if (this.state !== state) return ok;
    if (ok || fromBlur) {
      this.end(false);
      view.refresh();
      if (ok && !state.isFolder) view.host.focusEditor?.();
      return ok;
    }
    view.draw(true);
    this.input?.focus();
    return false;
  }
}
