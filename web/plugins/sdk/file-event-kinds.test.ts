import { describe, expect, it } from 'vitest';
import { FileEventKinds } from './file-event-kinds';

describe('file event kinds', () => {
  it('tells created from modified files by what was known before, across deletes and re-creates', () => {
    const kinds = new FileEventKinds();
    // [path, indexed when the change arrived, exists now, expected]
    const steps: [string, boolean, boolean, string][] = [
      ['old.md', true, true, 'modify'],
      ['new.md', false, true, 'create'],
      // The index has not caught up yet: the second change of a new file is a modification.
      ['new.md', false, true, 'modify'],
      ['old.md', true, false, 'delete'],
      // Still in the index right after its deletion: coming back is a creation.
      ['old.md', true, true, 'create'],
      ['gone.md', false, false, 'delete'],
    ];
    expect(steps.map(([path, indexed, exists]) => kinds.classify(path, indexed, exists))).toEqual(steps.map((s) => s[3]));
  });
});
