// The search tab's replace row, shown only while a plugin's replace bridge is installed: the
// replacement with a preview, per-file replace and exclusion, a two-click "Replace all", and
// the bridge's history of replace batches with undo.

import { pairText, uiText } from '../i18n/texts';
import { exclusionMask } from './masks';
import { compilePattern } from './query';
import type { ResultGroup, SearchHit } from './run';
import type { SearchTab, SearchTabExtension } from './search-tab';
import {
  SEARCH_REPLACE_CHANGED_EVENT,
  type BridgeFile, type BridgeHistoryEntry, type SearchReplaceBridge, type SearchReplaceInput,
} from './workspace-edits';
import { button } from '../ui/dom';

export const PREVIEW_DELAY = 320;
export const ARM_ENABLE_DELAY = 350;
export const ARM_LAPSE = 4000;

export interface ReplaceRowHost {
  bridge(): SearchReplaceBridge | null;
  events: EventTarget;
  workspaceId(): string | null;
}

interface Preview {
  files: BridgeFile[];
  truncated: boolean;
  excluded: number;
}

const fill = (text: string, values: Record<string, string | number>) =>
  Object.entries(values).reduce((t, [k, v]) => t.replaceAll(`{${k}}`, String(v)), text);

export class ReplaceRow implements SearchTabExtension {
  readonly toggle: HTMLButtonElement;
  readonly row: HTMLElement;
  readonly input: HTMLInputElement;
  readonly replaceAll: HTMLButtonElement;
  readonly info: HTMLElement;
  readonly history: HTMLElement;
  open = false;
  /** The user's exclusion toggles: front matter and code are left alone while on. */
  excludeFrontmatter = true;
  excludeCode = true;
  readonly excludedPaths = new Set<string>();
  preview: Preview | null = null;
  private previewTimer: ReturnType<typeof setTimeout> | null = null;
  private previewAbort: AbortController | null = null;
  private replaceAbort: AbortController | null = null;
  private armed: { lapse: ReturnType<typeof setTimeout>; enable: ReturnType<typeof setTimeout> } | null = null;
  private replacing = false;
  private entries: BridgeHistoryEntry[] = [];
  private readonly openEntries = new Set<string>();
  /** Settles when the latest preview, replace or history load is done. */
  busy: Promise<void> = Promise.resolve();
  private readonly masks = new WeakMap<ResultGroup, { key: string; mask: Uint8Array }>();
  private pattern: { key: string; regex: RegExp | null } | null = null;

  constructor(private readonly tab: SearchTab, private readonly host: ReplaceRowHost) {
    const doc = tab.element.ownerDocument;
    this.toggle = button(doc, 'search-mode search-replace-toggle', '⇄', { title: uiText('search.toggleReplace', 'Toggle replace') });
    this.toggle.addEventListener('click', () => this.setOpen(!this.open));
    tab.modeBar.append(this.toggle);
    this.row = doc.createElement('div');
    this.row.className = 'search-replace-row';
    this.row.hidden = true;
    const line = doc.createElement('div');
    line.className = 'search-replace-line';
    this.input = doc.createElement('input');
    this.input.className = 'search-replace-input';
    this.input.placeholder = uiText('search.replacePlaceholder', 'Replace with…');
    this.input.addEventListener('input', () => { this.disarm(); this.schedulePreview(); this.tab.render(); });
    const exclusion = (label: string, title: string, get: () => boolean, set: (on: boolean) => void) => {
      const b = button(doc, 'search-mode', label, { title });
      const sync = () => { b.classList.toggle('is-on', get()); b.setAttribute('aria-pressed', String(get())); };
      b.addEventListener('click', () => { set(!get()); sync(); this.disarm(); this.schedulePreview(); this.tab.render(); });
      sync();
      return b;
    };
    this.replaceAll = button(doc, 'search-replace-all', uiText('search.replaceAll', 'Replace all'));
    this.replaceAll.addEventListener('click', () => this.onReplaceAll());
    line.append(
      this.input,
      exclusion('---', pairText('跳过属性区', 'Skip front matter'), () => this.excludeFrontmatter, (on) => { this.excludeFrontmatter = on; }),
      exclusion('</>', pairText('跳过代码', 'Skip code'), () => this.excludeCode, (on) => { this.excludeCode = on; }),
      this.replaceAll,
    );
    this.info = doc.createElement('div');
    this.info.className = 'search-replace-info';
    this.history = doc.createElement('div');
    this.history.className = 'search-history';
    this.row.append(line, this.info, this.history);
    tab.extraRow.append(this.row);
    tab.extension = this;
    host.events.addEventListener(SEARCH_REPLACE_CHANGED_EVENT, () => this.bridgeChanged());
    this.bridgeChanged();
  }

  private bridgeChanged(): void {
    const bridge = this.host.bridge();
    this.toggle.hidden = !bridge;
    if (!bridge && this.open) this.setOpen(false);
  }

  setOpen(open: boolean): void {
    if (open && !this.host.bridge()) return;
    this.open = open;
    this.row.hidden = !open;
    this.toggle.classList.toggle('is-on', open);
    if (open) {
      this.input.focus();
      this.busy = this.loadHistory();
      this.schedulePreview();
    } else {
      this.previewAbort?.abort();
      this.replaceAbort?.abort();
      if (this.previewTimer) clearTimeout(this.previewTimer);
      this.previewTimer = null;
      this.disarm();
      this.info.textContent = '';
      this.excludedPaths.clear();
      this.entries = [];
      this.history.replaceChildren();
      this.preview = null;
    }
    // Boolean queries run only while the row is closed.
    void this.tab.search();
  }

  // ---- the tab's hooks ----

  replaceOpen(): boolean { return this.open; }

  searched(): void { if (this.open) this.schedulePreview(); }

  private exclusions() {
    return { frontmatter: this.excludeFrontmatter, code: this.excludeCode, links: true, comments: true, syntax: true };
  }

  hidesHit(hit: SearchHit, group: ResultGroup): boolean {
    if (!this.open) return false;
    const key = `${this.excludeFrontmatter}:${this.excludeCode}`;
    let cached = this.masks.get(group);
    if (!cached || cached.key !== key) this.masks.set(group, cached = { key, mask: exclusionMask(group.text, this.exclusions()) });
    const end = Math.max(hit.offset + (hit.to - hit.from), hit.offset + 1);
    for (let i = hit.offset; i < end; i++) if (cached.mask[i]) return true;
    return false;
  }

  replacementOf(hit: SearchHit): string | null {
    if (!this.open) return null;
    const key = JSON.stringify([this.tab.state.q.trim(), this.modes()]);
    if (this.pattern?.key !== key) {
      const compiled = compilePattern(this.tab.state.q.trim(), this.modes());
      this.pattern = { key, regex: compiled.regex ? new RegExp(compiled.regex.source, compiled.regex.flags.replace('g', '')) : null };
    }
    return this.pattern.regex ? hit.text.slice(hit.from, hit.to).replace(this.pattern.regex, this.input.value) : null;
  }

  decorateGroup(group: ResultGroup, header: HTMLElement): void {
    if (!this.open || group.path === null) return;
    const doc = header.ownerDocument;
    const path = group.path;
    const excluded = this.excludedPaths.has(path);
    header.parentElement?.classList.toggle('is-excluded', excluded);
    const one = button(doc, 'search-file-action', uiText('search.replaceThisFile', 'Replace this file'));
    one.addEventListener('click', (event) => { event.stopPropagation(); void this.replace([path]); });
    const skip = button(doc, 'search-file-action',
      excluded ? uiText('search.includeFile', 'Include in replace again') : uiText('search.excludeFile', 'Exclude this file for now'));
    skip.addEventListener('click', (event) => {
      event.stopPropagation();
      if (excluded) this.excludedPaths.delete(path); else this.excludedPaths.add(path);
      this.disarm();
      this.showInfo();
      this.tab.render();
    });
    const actions = doc.createElement('div');
    actions.className = 'search-group-actions';
    actions.append(one, skip);
    if (excluded) actions.append(Object.assign(doc.createElement('span'), {
      className: 'search-count', textContent: pairText('本次已排除，不参与「全部替换」', 'Excluded from this replace'),
    }));
    header.after(actions);
  }

  // ---- preview ----

  private modes() {
    return { caseSensitive: this.tab.state.case, wholeWord: this.tab.state.word, regex: this.tab.state.regex };
  }

  private input_(workspaceId: string): SearchReplaceInput {
    const m = this.modes();
    return { workspaceId, query: this.tab.state.q, replace: this.input.value, ...m, exclude: this.exclusions() };
  }

  schedulePreview(): void {
    if (this.previewTimer) clearTimeout(this.previewTimer);
    this.previewTimer = setTimeout(() => { this.previewTimer = null; this.busy = this.runPreview(); }, PREVIEW_DELAY);
  }

  private async runPreview(): Promise<void> {
    const bridge = this.host.bridge();
    const workspaceId = this.host.workspaceId();
    if (!this.open || !bridge || !workspaceId) return;
    this.previewAbort?.abort();
    const abort = new AbortController();
    this.previewAbort = abort;
    this.preview = null;
    const paths = this.tab.candidatePaths;
    try {
      const answer = await bridge.search(this.input_(workspaceId), {
        paths,
        signal: abort.signal,
        onProgress: (done, total) => {
          if (!abort.signal.aborted) this.info.textContent = fill(uiText('search.searchingProgress', 'Searching {done} / {total}'), { done, total });
        },
      });
      if (abort.signal.aborted) return;
      if (!answer.ok) { this.info.textContent = errorText(answer.error); return; }
      this.preview = { files: answer.files, truncated: !!answer.truncated, excluded: answer.excluded ?? 0 };
      this.showInfo();
    } catch (error) {
      if (!abort.signal.aborted) this.info.textContent = pairText('输入无效', 'Invalid input');
      console.warn('[search] replace preview', error);
    }
  }

  /** The files "Replace all" takes: not locked, not excluded for this run. */
  private targets(): BridgeFile[] {
    return (this.preview?.files ?? []).filter((f) => !f.locked && !this.excludedPaths.has(f.path));
  }

  private showInfo(): void {
    const preview = this.preview;
    if (!preview) return;
    const files = this.targets();
    const n = files.reduce((sum, f) => sum + f.count, 0);
    if (!files.length) { this.info.textContent = pairText('没有可替换的内容', 'Nothing to replace'); return; }
    let text = pairText(`将替换 ${files.length} 个文件中的 ${n} 处`, `Replace ${n} matches in ${files.length} files`);
    if (preview.truncated) text += pairText(' · 结果过多，只处理前一部分', ' · Too many results; only the first part is handled');
    if (preview.excluded) text += pairText(` · ${preview.excluded} 处在排除区已跳过`, ` · ${preview.excluded} skipped (excluded areas)`);
    this.info.textContent = text;
  }

  // ---- replacing ----

  private disarm(): void {
    if (!this.armed) return;
    clearTimeout(this.armed.lapse);
    clearTimeout(this.armed.enable);
    this.armed = null;
    this.replaceAll.disabled = false;
    this.replaceAll.textContent = uiText('search.replaceAll', 'Replace all');
    this.showInfo();
  }

  private onReplaceAll(): void {
    if (this.replacing) return;
    if (!this.armed) {
      const files = this.targets();
      const n = files.reduce((sum, f) => sum + f.count, 0);
      this.replaceAll.textContent = pairText(`再点一次确认 ${n} 处`, `Click again (${n})`);
      this.info.textContent = pairText(`将在 ${files.length} 个文件中替换 ${n} 处，再点一次确认`, `Replace ${n} matches in ${files.length} files. Click again to confirm.`);
      this.replaceAll.disabled = true;
      this.armed = {
        enable: setTimeout(() => { this.replaceAll.disabled = false; }, ARM_ENABLE_DELAY),
        lapse: setTimeout(() => this.disarm(), ARM_LAPSE),
      };
      return;
    }
    const paths = this.preview ? this.targets().map((f) => f.path) : this.tab.candidatePaths.filter((p) => !this.excludedPaths.has(p));
    this.disarm();
    this.busy = this.replace(paths);
  }

  /** Replaces in the given notes through the bridge, then searches again. One replace at a time. */
  async replace(paths: string[]): Promise<void> {
    const bridge = this.host.bridge();
    const workspaceId = this.host.workspaceId();
    if (!bridge || !workspaceId || this.replacing || !paths.length) return;
    this.replacing = true;
    const abort = new AbortController();
    this.replaceAbort = abort;
    this.info.textContent = uiText('search.replacing', 'Replacing…');
    try {
      await bridge.replace(this.input_(workspaceId), paths, {
        signal: abort.signal,
        onProgress: (done, total) => { this.info.textContent = fill(uiText('search.replacingProgress', 'Replacing {done} / {total}'), { done, total }); },
      });
    } catch (error) {
      console.warn('[search] replace', error);
    } finally {
      this.replacing = false;
      this.replaceAbort = null;
    }
    if (!this.open) return;
    await this.tab.search();
    await this.loadHistory();
    this.schedulePreview();
  }

  // ---- history ----

  async loadHistory(): Promise<void> {
    const bridge = this.host.bridge();
    const workspaceId = this.host.workspaceId();
    if (!bridge || !workspaceId) return;
    try {
      const entries = await bridge.history(workspaceId);
      this.entries = Array.isArray(entries) ? entries : [];
    } catch {
      this.entries = [];
    }
    if (this.open) this.renderHistory();
  }

  private renderHistory(): void {
    const doc = this.history.ownerDocument;
    const bridge = this.host.bridge();
    if (!this.entries.length) {
      this.history.replaceChildren(Object.assign(doc.createElement('div'), { className: 'search-count', textContent: pairText('还没有替换记录', 'No replaces yet') }));
      return;
    }
    this.history.replaceChildren(...this.entries.map((entry) => {
      const box = doc.createElement('div');
      const head = doc.createElement('div');
      head.className = 'search-history-row';
      const label = button(doc, 'search-file-action', entry.label);
      label.addEventListener('click', () => {
        if (this.openEntries.has(entry.id)) this.openEntries.delete(entry.id); else this.openEntries.add(entry.id);
        this.renderHistory();
      });
      const matches = entry.files.reduce((sum, f) => sum + f.count, 0);
      const undo = button(doc, 'search-file-action', pairText('撤销', 'Undo'));
      undo.addEventListener('click', () => { this.busy = this.afterUndo(bridge?.undoBatch(entry.id)); });
      head.append(label, Object.assign(doc.createElement('span'), { className: 'search-count', textContent: `${entry.files.length} · ${matches}` }), undo);
      box.append(head);
      if (this.openEntries.has(entry.id)) {
        for (const file of entry.files) {
          const row = doc.createElement('div');
          row.className = 'search-history-row';
          const one = button(doc, 'search-file-action', pairText('撤销这篇', 'Undo this file'));
          one.addEventListener('click', () => { this.busy = this.afterUndo(bridge?.undoFile(entry.id, file.path)); });
          row.append(Object.assign(doc.createElement('span'), { textContent: `${file.path} (${file.count})` }), one);
          box.append(row);
        }
      }
      return box;
    }));
  }

  private async afterUndo(done: Promise<unknown> | undefined): Promise<void> {
    try { await done; } catch (error) { console.warn('[search] undo', error); }
    await this.tab.search();
    await this.loadHistory();
  }
}

function errorText(error: string): string {
  if (error === 'syntax') return uiText('search.invalidRegex', 'Invalid regular expression');
  if (error === 'unsafe' || error === 'too-long') return uiText('search.regexTooComplex', 'Regular expression too complex');
  if (error === 'same') return pairText('新旧内容相同', 'Old and new are the same');
  if (error === 'empty') return '';
  return pairText('输入无效', 'Invalid input');
}

