import { describe, expect, it } from 'vitest';
import { MarkdownEditor } from './markdown-editor';
import { applyReadingMode, readingModeKey, reportedViewMode } from './reading-mode';

describe('reading mode', () => {
  it('switches every pane to read-only live mode and restores the view mode', () => {
    const root = document.createElement('div');
    const panes = [0, 1].map(() => {
      const editor = new MarkdownEditor(document.body.appendChild(document.createElement('div')));
      editor.setMode('source');
      return { editor, locked: false };
    });
    panes[1].locked = true;
    const remembered = applyReadingMode(panes, true, root, { hideImages: true, viewMode: 'live' });
    expect(remembered).toBe('source');
    expect(panes.map((p) => [p.editor.modeName(), p.editor.view.state.readOnly])).toEqual([['live', true], ['live', true]]);
    expect([...root.classList]).toEqual(['reading-mode', 'hide-reading-images']);
    applyReadingMode(panes, false, root, { hideImages: true, viewMode: remembered });
    expect(panes.map((p) => [p.editor.modeName(), p.editor.view.state.readOnly])).toEqual([['source', false], ['source', true]]);
    expect(root.className).toBe('');
    for (const p of panes) p.editor.destroy();
  });

  it.each([
    [{ key: 'Escape' }, false, 'exit'],
    [{ key: 'Escape' }, true, null],
    [{ key: 'a' }, false, 'blocked'],
    [{ key: 'a', ctrlKey: true }, false, null],
    [{ key: 'ArrowDown' }, false, null],
    [{ key: 'a', isComposing: true }, false, null],
  ])('key %j (overlay %s) → %s', (key, overlay, expected) => {
    expect(readingModeKey({ ctrlKey: false, metaKey: false, altKey: false, isComposing: false, ...key }, overlay)).toBe(expected);
  });

  it('reports reading, then outline, then the editor mode', () => {
    expect([reportedViewMode(true, true, 'live'), reportedViewMode(false, true, 'live'), reportedViewMode(false, false, 'source')])
      .toEqual(['reading', 'outline', 'source']);
  });
});
