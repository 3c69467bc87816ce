// The file tree's keyboard: moving the focus between rows, opening and closing folders,
// selecting, deleting, renaming, and typing the start of a name to jump to it.
import { noteStem, typeAheadMatch } from './tree-model';
import type { Sidebar } from './sidebar';

export const TYPE_AHEAD_RESET = 700;

export class TreeKeys {
  private typed = '';
  private typedAt = 0;

  constructor(private readonly view: Sidebar) {}

  onKey(event: KeyboardEvent): void {
    const view = this.view;
    if (event.target instanceof HTMLInputElement) return;
    const rows = view.rows;
    const index = Math.max(0, rows.findIndex((r) => r.entry.path === view.focusedPath));
    const row = rows[index];
    if (!row) return;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && event.key.toLowerCase() === 'a') {
      if (view.host.activePath() !== null) return;
      event.preventDefault();
      for (const r of rows) view.selectedPaths.add(r.entry.path);
      view.selectionAnchor = rows[0]!.entry.path;
      view.draw(true);
      return;
    }
    if (event.key === 'Delete' || (event.metaKey && event.key === 'Backspace')) {
      event.preventDefault();
      view.deleteSelection(row);
      return;
    }
    if (event.altKey || mod) return;
    const move = (to: number): void => {
      event.preventDefault();
      const target = Math.max(0, Math.min(rows.length - 1, to));
      if (event.shiftKey) view.selectRangeTo(rows[target]!.entry.path);
      else view.clearSelection();
      view.focusRow(target);
    };
    switch (event.key) {
      case 'ArrowDown':
        return move(index + 1);
      case 'ArrowUp':
        return move(index - 1);
      case 'Home':
        return move(0);
      case 'End':
        return move(rows.length - 1);
      case 'Enter':
      case ' ':
        event.preventDefault();
        if (row.entry.kind === 'directory') view.toggle(row.entry.path);
        else void view.open(row.entry, false);
        return;
      case 'ArrowRight':
        event.preventDefault();
        if (row.entry.kind !== 'directory') return;
        if (!view.expanded.has(row.entry.path)) view.toggle(row.entry.path, true);
        else if (rows[index + 1]?.depth === row.depth + 1) view.focusRow(index + 1);
        return;
      case 'F2':
        event.preventDefault();
        if (!view.host.itemState?.(row.entry.path).protected) view.startInlineRename(row.entry.path, { isFolder: row.entry.kind === 'directory', reveal: false });
        return;
      case 'Escape':
        if (!view.selectedPaths.size) return;
        event.preventDefault();
        view.clearSelection();
        view.draw(true);
        return;
      case 'ArrowLeft': {
        event.preventDefault();
        if (row.entry.kind === 'directory' && view.expanded.has(row.entry.path)) return view.toggle(row.entry.path, false);
        for (let i = index - 1; i >= 0; i--) if (rows[i]!.depth < row.depth) return view.focusRow(i);
        return;
      }
    }
    if (event.key.length === 1 && event.key !== ' ') {
      event.preventDefault();
      const now = Date.now();
      this.typed = now - this.typedAt > TYPE_AHEAD_RESET ? event.key : this.typed + event.key;
      this.typedAt = now;
      const labels = rows.map((r) => (r.entry.kind === 'file' ? noteStem(r.entry.name) : r.entry.name));
      const from = this.typed.length > 1 ? index - 1 : index;
      const hit = typeAheadMatch(labels, (from + labels.length) % labels.length, this.typed);
      if (hit >= 0) view.focusRow(hit);
    }
  }
}
