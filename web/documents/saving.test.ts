import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { localStamp, saveAsFileName, suggestedName, updatedFieldChange } from './save-rules';
import { AUTOSAVE_DELAY_MS, FS_EVENT_DEBOUNCE_MS, SNAPSHOT_INTERVAL_MS, WATCH_INTERVAL_MS } from './saving';
import { nativeFiles } from '../platform/files';
import { ROOT, SaveHarness, WS } from './saving-test-support';

let h: SaveHarness;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  h = new SaveHarness();
});

afterEach(() => {
  h.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('save rules', () => {
  it.each([
    ['Untitled-3', '# Plan: Q3?\nbody', 'Plan Q3'],
    ['Untitled-3', 'intro\n\n## Second *level*', 'Second level'],
    ['Meeting notes.md', '# Other', 'Meeting notes'],
    ['Draft', '# Other', 'Draft'],
    ['Untitled-1', '\n\n   first line  \nsecond', 'first line'],
    ['Untitled-1', '', 'Untitled'],
    ['Untitled-1', '# ???', 'Untitled'],
    ['Untitled-2', `# ${'x'.repeat(70)}`, 'x'.repeat(60)],
    ['Untitled-2', 'a/b\\c:d*e"f<g>h|i#j^k[l]m', 'abcdefghijklm'],
  ])('%s holding %j suggests %j', (name, text, expected) => {
    expect(suggestedName(name, text)).toBe(expected);
  });

  it.each([
    ['Plan', 'Plan.md'],
    ['Plan. . ', 'Plan.md'],
    ['notes.markdown', 'notes.markdown'],
    ['v1.2', 'v1.2.md'],
    ['  ...  ', null],
    ['', null],
  ])('the typed file name %j becomes %j', (typed, expected) => {
    expect(saveAsFileName(typed)).toBe(expected);
  });

  it.each([
    ['---\ntitle: a\nupdated: 2020-01-01 10:00\n---\nbody', '---\ntitle: a\nupdated: 2026-12-17 09:05\n---\nbody'],
    ['---\nupdated:\n---\n', '---\nupdated: 2026-12-17 09:05\n---\n'],
    ['---\nupdated: "old"  # by hand\n---\n', '---\nupdated: "2026-12-17 09:05"  # by hand\n---\n'],
    ['---\nupdated:   \'old\'\n---\n', "---\nupdated:   '2026-12-17 09:05'\n---\n"],
    ['---\nupdated: \'it\'\'s # x\'\t# c\n---\n', "---\nupdated: '2026-12-17 09:05'\t# c\n---\n"],
    ['---\nupdated: # set on save\n---\n', '---\nupdated: 2026-12-17 09:05 # set on save\n---\n'],
    ['---\nupdated: a#b\n---\n', '---\nupdated: 2026-12-17 09:05\n---\n'],
    ['---\ntitle: a\n---\nupdated: x', null],
    ['title\nupdated: x', null],
    ['---\n  updated: nested\n---\n', null],
    ['---\nupdated: 2026-12-17 09:05\n---\n', null],
    // Only front matter the editor shows: closed by "...", and never an unclosed block's body.
    ['---\ntitle: a\n...\nupdated: x', null],
    ['---\ntitle: a\nupdated: x\n...\n', '---\ntitle: a\nupdated: 2026-12-17 09:05\n...\n'],
    ['---\nnot closed\n\nupdated: x\n', null],
  ])('the updated field of %j', (text, expected) => {
    const change = updatedFieldChange(text, localStamp(new Date(2026, 11, 17, 9, 5)));
    const result = change ? text.slice(0, change.from) + change.insert + text.slice(change.to) : null;
    expect(result).toBe(expected);
  });
});

describe('automatic save', () => {
  it('writes nothing while typing goes on, then once 1500 ms after the last key', async () => {
    const doc = await h.open('a.md', 'start');
    for (let i = 1; i <= 10; i++) {
      h.type(doc, `start ${i}`);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 100);
    }
    expect(h.writes).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(h.writes).toBe(1);
    expect(h.file('a.md')).toBe('start 10');
    expect(h.saved).toEqual([['a.md', 'auto', 10]]);
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_DELAY_MS);
    expect(h.writes).toBe(1);
  });

  it('waits through an input-method composition until the next edit after it', async () => {
    const doc = await h.open('a.md', 'start');
    h.composing = true;
    h.type(doc, 'start か');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    expect(h.writes).toBe(0);
    h.composing = false;
    h.type(doc, 'start 家');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.file('a.md')).toBe('start 家');
  });

  it.each([
    ['automatic saving off', () => void (h.prefs.autoSave = false)],
    ['a note marked read-only', (doc: { id: string }) => void h.locked.add(doc.id)],
    ['a protected document', (doc: { id: string }) => void h.protectedIds.add(doc.id)],
    ['an outside check running', () => void (h.flow.checking = true)],
  ])('does not write with %s', async (_name, arrange) => {
    const doc = await h.open('a.md', 'start');
    arrange(doc);
    h.type(doc, 'edited');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(h.writes).toBe(0);
  });

  it('never saves an untitled document on its own', async () => {
    const doc = h.docs.createUntitled('');
    h.docs.activeId = doc.id;
    h.type(doc, 'hello');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(h.dialogs).toEqual([]);
  });

  it('checks instead of writing when the file changed outside', async () => {
    const doc = await h.open('a.md', 'start');
    h.type(doc, 'mine');
    h.outsideWrite('a.md', 'theirs');
    h.answers.push('keep');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.writes).toBe(0);
    expect(h.dialogs).toHaveLength(1);
    expect(h.file('a.md')).toBe('theirs');
    // Kept: the next edit's autosave writes the user's version, the other text is in the history.
    h.type(doc, 'mine 2');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.file('a.md')).toBe('mine 2');
    expect((await h.history(doc)).map((e) => e.reason)).toEqual(['save', 'disk']);
  });

  it('keeps a note dirty and says nothing more when the write fails; the next edit tries again', async () => {
    const doc = await h.open('a.md', 'start');
    h.disk.failWrites.set(`${ROOT}/a.md`, 'a.md: Permission denied (os error 13)');
    h.type(doc, 'edited');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.host.isDirty(doc)).toBe(true);
    expect(h.file('a.md')).toBe('start');
    h.disk.failWrites.clear();
    h.type(doc, 'edited again');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.file('a.md')).toBe('edited again');
    expect(h.host.isDirty(doc)).toBe(false);
  });
});

describe('explicit save', () => {
  const withUpdated = '---\nupdated: 2020-01-01 00:00\n---\nbody';

  it('stamps the front matter on an explicit save, not on an automatic one', async () => {
    const doc = await h.open('a.md', withUpdated);
    h.type(doc, `${withUpdated} typed`);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.file('a.md')).toBe(`${withUpdated} typed`);
    h.type(doc, `${withUpdated} more`);
    expect(await h.flow.save()).toBe(true);
    expect(h.file('a.md')).toBe('---\nupdated: 2026-12-17 09:05\n---\nbody more');
    expect(h.edits).toEqual(['input.frontmatter-timestamp']);
    expect(h.saved.at(-1)?.[1]).toBe('manual');
  });

  it('leaves a clean note alone: no stamp', async () => {
    await h.open('a.md', withUpdated);
    expect(await h.flow.save()).toBe(true);
    expect(h.edits).toEqual([]);
    expect(h.file('a.md')).toBe(withUpdated);
  });

  it.each([
    ['release notes', 'transient', 'Release notes are temporary and are not saved.'],
    ['a protected document', 'protected', '官方文档为只读；需要改动请先复制一份可编辑副本。'],
    ['a marked document', 'locked', 'This document is marked readonly: true in its front matter; unlock it before saving.'],
  ])('refuses %s', async (_name, kind, message) => {
    const doc = await h.open('a.md', 'start');
    if (kind === 'transient') doc.transient = true;
    if (kind === 'protected') h.protectedIds.add(doc.id);
    if (kind === 'locked') h.locked.add(doc.id);
    h.type(doc, 'edited');
    expect(await h.flow.save()).toBe(false);
    expect(h.notices.map((n) => n.message)).toEqual([message]);
    expect(h.file('a.md')).toBe('start');
  });

  it('a failed write keeps the note dirty and answers false', async () => {
    const doc = await h.open('a.md', 'start');
    h.disk.failWrites.set(`${ROOT}/a.md`, 'a.md: No space left on device (os error 28)');
    h.type(doc, 'edited');
    expect(await h.flow.save()).toBe(false);
    expect(h.host.isDirty(doc)).toBe(true);
  });

  it.each([
    ['Cancel', 'cancel', 'theirs', 'mine', []],
    ['Reload from Disk', 'reload', 'theirs', 'theirs', ['reload']],
    ['Overwrite', 'overwrite', 'mine', 'mine', ['disk', 'save']],
  ])('a file changed outside asks first: %s', async (_label, answer, onDisk, inDoc, reasons) => {
    const doc = await h.open('a.md', 'start');
    h.type(doc, 'mine');
    h.outsideWrite('a.md', 'theirs');
    h.answers.push(answer);
    expect(await h.flow.save()).toBe(answer === 'overwrite');
    expect(h.dialogs[0]?.message).toBe('This file was changed by another app since it was opened. Overwrite it with your version?');
    expect(h.file('a.md')).toBe(onDisk);
    expect(doc.text).toBe(inDoc);
    const history = await h.history(doc);
    expect(history.map((e) => e.reason).reverse()).toEqual(reasons);
    if (answer === 'overwrite') expect(history.find((e) => e.reason === 'disk')?.text).toBe('theirs');
    if (answer === 'reload') expect(history[0]?.text).toBe('mine');
  });

  it('sends an untitled document to Save As', async () => {
    const doc = h.docs.createUntitled('# Plan: Q3?');
    h.docs.activeId = doc.id;
    h.answers.push('workspace', 'Plan Q3.md');
    expect(await h.flow.save()).toBe(true);
    expect(h.dialogs[0]?.labels).toEqual(['Save to ws', 'Save to Disk…', 'Cancel']);
    expect(h.dialogs[1]?.message).toBe('Plan Q3.md');
    expect(h.file('Plan Q3.md')).toBe('# Plan: Q3?');
    expect(doc.location).toEqual({ kind: 'workspace', workspaceId: WS, path: 'Plan Q3.md' });
    expect(h.notices.at(-1)).toMatchObject({ message: 'Saved “Plan Q3.md”.', kind: 'success' });
  });
});

describe('Save As', () => {
  it.each([
    ['replaces the file when asked', true, 'notes/Note.md'],
    ['takes the next free name when declined', false, 'notes/Note 2.md'],
  ])('%s', async (_name, replace, target) => {
    h.outsideWrite('notes/Note.md', 'old');
    const doc = await h.open('a.md', 'text');
    h.selectedFolder = 'notes';
    h.answers.push('workspace', 'Note. ', replace);
    expect(await h.flow.saveAs()).toBe(true);
    expect(h.dialogs[2]?.message).toBe('“Note.md” already exists. Replace it?');
    expect(h.file(target)).toBe('text');
    expect(h.file('notes/Note.md')).toBe(replace ? 'text' : 'old');
    expect(doc.location).toMatchObject({ path: target });
  });

  it('saves to a place on disk through the system dialog', async () => {
    const doc = await h.open('a.md', 'text');
    h.pickedPath = '/elsewhere/copy.md';
    h.answers.push('disk');
    expect(await h.flow.saveAs()).toBe(true);
    expect(doc.location).toEqual({ kind: 'desktop', path: '/elsewhere/copy.md' });
    expect(new TextDecoder().decode(Uint8Array.from(h.disk.bytes('/elsewhere/copy.md')))).toBe('text');
  });

  it.each([
    ['Cancel', ['cancel']],
    ['a dismissed prompt', ['workspace', null]],
    ['a name of only dots', ['workspace', '...']],
    ['a name with a slash', ['workspace', 'a/b']],
  ])('%s saves nothing', async (_name, answers) => {
    const doc = await h.open('a.md', 'text');
    h.answers.push(...answers);
    expect(await h.flow.saveAs()).toBe(false);
    expect(h.writes).toBe(0);
    expect(doc.location).toMatchObject({ path: 'a.md' });
  });
});

describe('changes by other programs', () => {
  it('only re-times a file that a sync tool rewrote with the same text', async () => {
    const doc = await h.open('a.md', 'one\ntwo\n');
    const before = doc.diskMtime;
    h.outsideWrite('a.md', 'one\r\ntwo\r\n');
    await h.flow.checkExternalChange();
    expect(doc.diskMtime).not.toBe(before);
    expect(doc.text).toBe('one\ntwo\n');
    expect([h.notices, h.dialogs, h.reloaded]).toEqual([[], [], []]);
  });

  it.each(['ask', 'keep', 'reload'])('reloads a clean note whatever the policy (%s)', async (policy) => {
    h.prefs.externalChange = policy;
    const doc = await h.open('a.md', 'start');
    h.outsideWrite('a.md', 'theirs');
    await h.flow.checkExternalChange();
    expect(doc.text).toBe('theirs');
    expect(h.notices.map((n) => n.message)).toEqual(['“a.md” was updated from disk.']);
    expect(h.dialogs).toEqual([]);
  });

  it.each([
    ['keep', [], 'mine', 'disk', 'theirs'],
    ['reload', [], 'theirs', 'reload', 'mine'],
    ['ask', ['reload'], 'theirs', 'reload', 'mine'],
    ['ask', ['keep'], 'mine', 'disk', 'theirs'],
    ['ask', [null], 'mine', 'disk', 'theirs'],
    ['anything else', ['keep'], 'mine', 'disk', 'theirs'],
  ])('with unsaved edits and the policy %s %j', async (policy, answers, text, reason, kept) => {
    h.prefs.externalChange = policy;
    const doc = await h.open('a.md', 'start');
    h.type(doc, 'mine');
    h.outsideWrite('a.md', 'theirs');
    h.answers.push(...answers);
    await h.flow.checkExternalChange();
    expect(h.dialogs).toHaveLength(answers.length);
    if (answers.length) expect(h.dialogs[0]).toMatchObject({ message: '“a.md” was changed outside Velk, and you have unsaved edits.', unprompted: true });
    expect(doc.text).toBe(text);
    expect(await h.history(doc)).toEqual([{ reason, text: kept }]);
    // Checked again later: nothing more happens for the same outside write.
    await h.flow.checkExternalChange();
    expect(h.dialogs).toHaveLength(answers.length);
  });

  it('shows the question once while it is open', async () => {
    const doc = await h.open('a.md', 'start');
    h.type(doc, 'mine');
    h.outsideWrite('a.md', 'theirs');
    let answer: (value: string) => void = () => undefined;
    h.answers.push(() => new Promise((resolve) => (answer = resolve)));
    const first = h.flow.checkExternalChange();
    await vi.advanceTimersByTimeAsync(0);
    await h.flow.checkExternalChange();
    await h.flow.syncExternalChangesOnResume();
    h.type(doc, 'mine more');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.dialogs).toHaveLength(1);
    expect(h.writes).toBe(0);
    answer('keep');
    await first;
    expect(h.flow.externalConflictPending).toBe(false);
  });

  it('reloads nothing when the unsaved text cannot be kept in the history', async () => {
    h.prefs.externalChange = 'reload';
    const doc = await h.open('a.md', 'start');
    h.type(doc, 'mine');
    h.outsideWrite('a.md', 'theirs');
    h.store.set = async () => {
      throw new Error('quota');
    };
    await h.flow.checkExternalChange();
    expect(doc.text).toBe('mine');
    expect(h.notices).toEqual([
      {
        message: "Couldn't write the file history; your version is still in the editor. Resolve the disk conflict first.",
        kind: 'error',
        timeout: 6000,
      },
    ]);
  });

  it('counts a file that cannot be read as unchanged', async () => {
    const doc = await h.open('a.md', 'start');
    h.outsideWrite('a.md', 'theirs');
    h.disk.failReads.set(`${ROOT}/a.md`, 'a.md: Permission denied (os error 13)');
    await h.flow.checkExternalChange();
    expect([doc.text, h.notices, h.dialogs, h.errors]).toEqual(['start', [], [], []]);
  });

  it('Reload from Disk asks when there are unsaved edits and keeps them in the history', async () => {
    const doc = await h.open('a.md', 'start');
    h.outsideWrite('a.md', 'theirs');
    h.type(doc, 'mine');
    h.answers.push(false);
    await h.flow.reloadFromDisk();
    expect(doc.text).toBe('mine');
    h.answers.push(true);
    await h.flow.reloadFromDisk();
    expect(doc.text).toBe('theirs');
    expect(await h.history(doc)).toEqual([{ reason: 'reload', text: 'mine' }]);
    expect(h.notices.at(-1)?.message).toBe('Reloaded “a.md” from disk');
  });

  it('a note deleted outside keeps its text, is marked, and the first save asks once', async () => {
    const doc = await h.open('a.md', 'start');
    h.disk.files.delete(`${ROOT}/a.md`);
    await h.flow.checkExternalChange();
    expect([doc.deletedOnDisk, doc.text, h.dialogs, h.notices]).toEqual([true, 'start', [], []]);

    // Declined: nothing written, the text stays, and automatic saves neither write nor ask again.
    h.type(doc, 'mine');
    h.answers.push('keep');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.dialogs.map((d) => [d.title, d.message, d.labels, d.unprompted])).toEqual([
      [
        'File deleted on disk',
        '“a.md” was deleted or moved by another program. Re-create the file with the text in the editor?',
        ['Don’t Re-create', 'Re-create'],
        true,
      ],
    ]);
    expect(h.notices.map((n) => n.message)).toEqual(['“a.md” was not re-created; the text is still in the editor. Save again to write it to disk.']);
    h.type(doc, 'mine more');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 3);
    expect([h.writes, h.dialogs.length, h.disk.files.has(`${ROOT}/a.md`), h.host.isDirty(doc)]).toEqual([0, 1, false, true]);

    // An explicit save asks again; Re-create writes the file.
    h.answers.push('recreate');
    expect(await h.flow.save()).toBe(true);
    expect(h.dialogs[1]?.unprompted).toBeUndefined();
    expect([h.file('a.md'), doc.deletedOnDisk]).toEqual(['mine more', undefined]);
  });

  it('an automatic save that finds the note deleted asks before re-creating it', async () => {
    const doc = await h.open('a.md', 'start');
    h.disk.files.delete(`${ROOT}/a.md`);
    h.type(doc, 'mine');
    h.answers.push('recreate');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(h.dialogs).toHaveLength(1);
    expect([h.file('a.md'), doc.deletedOnDisk]).toEqual(['mine', undefined]);
  });

  it('a deleted note that comes back is unmarked and checked as usual', async () => {
    const doc = await h.open('a.md', 'start');
    h.disk.files.delete(`${ROOT}/a.md`);
    await h.flow.checkExternalChange();
    h.outsideWrite('a.md', 'theirs');
    await h.flow.checkExternalChange();
    expect([doc.deletedOnDisk, doc.text]).toEqual([undefined, 'theirs']);
  });

  it('Reload from Disk has nothing to read for an untitled document', async () => {
    h.docs.activeId = h.docs.createUntitled('x').id;
    await h.flow.reloadFromDisk();
    expect(h.notices.map((n) => n.message)).toEqual(['This document has no file on disk to reload.']);
  });
});

describe('when checks and snapshots run', () => {
  const fsEvent = (root: string) =>
    window.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root, paths: ['a.md'] } }));

  it('checks after a burst of file-system events for the note’s folder only', async () => {
    const stop = h.flow.install();
    const doc = await h.open('a.md', 'start');
    h.outsideWrite('a.md', 'theirs');
    fsEvent('/other');
    await vi.advanceTimersByTimeAsync(FS_EVENT_DEBOUNCE_MS * 2);
    expect(doc.text).toBe('start');
    fsEvent(ROOT);
    fsEvent('/other');
    await vi.advanceTimersByTimeAsync(FS_EVENT_DEBOUNCE_MS - 1);
    expect(doc.text).toBe('start');
    await vi.advanceTimersByTimeAsync(1);
    expect(doc.text).toBe('theirs');
    stop();
  });

  it('marks a background tab whose file was deleted when its folder reports a change', async () => {
    const stop = h.flow.install();
    const other = await h.open('b.md', 'b');
    const doc = await h.open('a.md', 'a');
    h.disk.files.delete(`${ROOT}/b.md`);
    fsEvent(ROOT);
    await vi.advanceTimersByTimeAsync(FS_EVENT_DEBOUNCE_MS);
    expect([other.deletedOnDisk, other.text, doc.deletedOnDisk]).toEqual([true, 'b', undefined]);
    h.outsideWrite('b.md', 'b');
    fsEvent(ROOT);
    await vi.advanceTimersByTimeAsync(FS_EVENT_DEBOUNCE_MS);
    expect(other.deletedOnDisk).toBeUndefined();
    stop();
  });

  it('checks a desktop note when its folder reports a change', async () => {
    const stop = h.flow.install();
    h.docs.desktopFS = nativeFiles(h.disk.invoke);
    h.disk.put('/home/u/n.md', [0x61]);
    const doc = await h.docs.openLocation({ kind: 'desktop', path: '/home/u/n.md' });
    h.docs.activeId = doc.id;
    h.disk.put('/home/u/n.md', [0x62]);
    fsEvent('/home/u');
    await vi.advanceTimersByTimeAsync(FS_EVENT_DEBOUNCE_MS);
    expect(doc.text).toBe('b');
    stop();
  });

  it('checks every 10 s, except while the page is busy', async () => {
    const doc = await h.open('a.md', 'start');
    h.flow.startActiveDocWatch();
    h.busy = true;
    h.outsideWrite('a.md', 'theirs');
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS * 2);
    expect(doc.text).toBe('start');
    h.busy = false;
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
    expect(doc.text).toBe('theirs');
  });

  it('snapshots a dirty note every 120 s, skipping repeats, and nothing while it is clean', async () => {
    const stop = h.flow.install();
    const doc = await h.open('a.md', 'start');
    h.prefs.autoSave = false;
    await vi.advanceTimersByTimeAsync(SNAPSHOT_INTERVAL_MS);
    expect(await h.history(doc)).toEqual([]);
    h.type(doc, 'draft');
    await vi.advanceTimersByTimeAsync(SNAPSHOT_INTERVAL_MS * 2);
    expect(await h.history(doc)).toEqual([{ reason: 'auto', text: 'draft' }]);
    stop();
  });
});
