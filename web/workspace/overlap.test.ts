import { describe, expect, it, vi } from 'vitest';
import { askWorkspaceOverlap, classifyOverlap, containsMessage, type OverlapDialogs } from './overlap';

// A dialog that answers `answer` and records what it was asked.
function answering(answer: unknown) {
  const choice = vi.fn(async (..._args: unknown[]) => answer);
  return { choice: choice as unknown as OverlapDialogs['choice'], calls: choice.mock.calls };
}

const ws = (root: string, name = root.split('/').pop()!) => ({ id: `desktop:${root.slice(1)}`, root, name });
const notes = ws('/home/u/Notes');
const deep = ws('/home/u/Notes/Work');
const other = ws('/home/u/Other');

describe('how a folder overlaps the workspaces', () => {
  it.each([
    ['the same root', '/home/u/Notes', false, 'same', ['/home/u/Notes']],
    ['the same root with a trailing slash', '/home/u/Notes/', false, 'same', ['/home/u/Notes']],
    ['a sub-folder: the deepest parent', '/home/u/Notes/Work/2024', false, 'inside', ['/home/u/Notes/Work']],
    ['a parent folder of two workspaces', '/home/u', false, 'contains', ['/home/u/Notes', '/home/u/Notes/Work', '/home/u/Other']],
    ['a sibling with a common prefix', '/home/u/NotesOld', false, 'none', []],
    ['a case-distinct root on Linux', '/home/u/notes', false, 'none', []],
    ['a case-distinct root on Windows', '/home/u/notes', true, 'same', ['/home/u/Notes']],
    ['a case-distinct parent on Windows', '/HOME/U/NOTES/x', true, 'inside', ['/home/u/Notes']],
  ])('%s', (_name, root, caseInsensitive, kind, roots) => {
    const overlap = classifyOverlap(root, [notes, deep, other], caseInsensitive);
    expect(overlap.kind).toBe(kind);
    const found = overlap.kind === 'same' ? [overlap.workspace] : overlap.kind === 'inside' ? [overlap.parent] : overlap.kind === 'contains' ? overlap.children : [];
    expect(found.map((w) => w.root)).toEqual(roots);
  });
});

describe('asking about an overlap', () => {
  it('opens an existing root without a question', async () => {
    const dialog = answering(null);
    expect(await askWorkspaceOverlap('/home/u/Notes', [notes], dialog)).toEqual({ action: 'existing', workspace: notes });
    expect(dialog.calls).toEqual([]);
  });

  it.each([
    ['parent', { action: 'parent', workspace: notes }],
    ['open', { action: 'open' }],
    ['cancel', { action: 'cancel' }],
    [null, { action: 'cancel' }],
  ])('a sub-folder: the answer %s', async (answer, expected) => {
    const dialog = answering(answer);
    expect(await askWorkspaceOverlap('/home/u/Notes/Sub', [notes], dialog)).toEqual(expected);
    const [title, message, buttons] = dialog.calls[0] as unknown as [string, string, Array<{ value: string; primary?: boolean }>];
    expect(title).toBe('This folder is inside a workspace');
    expect(message).toContain('“Sub” is inside the workspace “Notes”.');
    expect(buttons.map((b) => b.value)).toEqual(['parent', 'open', 'cancel']);
    expect(buttons[0]!.primary).toBe(true);
  });

  it('a folder holding workspaces asks before opening it', async () => {
    const dialog = answering(null);
    expect(await askWorkspaceOverlap('/home/u', [notes, other], dialog)).toEqual({ action: 'cancel' });
    expect(dialog.calls[0]![0]).toBe('This folder contains an existing workspace');
  });

  it('names the first three held workspaces', () => {
    expect(containsMessage('u', [ws('/a/A'), ws('/a/B'), ws('/a/C'), ws('/a/D')])).toMatch(/^“u” contains the workspaces “A”, “B”, “C” and more\./);
    expect(containsMessage('u', [ws('/a/A')])).toMatch(/^“u” contains the workspace “A”\./);
  });
});
