import { afterEach, describe, expect, it, vi } from 'vitest';
import { CompletionContext } from '@codemirror/autocomplete';
import { EditorView } from '@codemirror/view';
import { appliedLink, fileLabel, matchesExactly, noteHeadings, rankFiles, wikiLinkCompletion } from './completion';
import { newBlockId } from './block-completion';
import { atomicTexts, decorationList, markedState } from '../live-preview/test-support';
import { classifyLink, findBlock, findHeading, LinkOpener, type LinkOpenerHost, type LinkSource } from './open-link';
import { editorHostFacet } from '../core/editor-host';
import { wikiLinkProvider, type WikiLinkProvider } from './provider';
import { findWikiLinks } from './wiki-syntax';
import { linkForDroppedItem, parseDroppedItems } from './dropped-items';

/** The link provider the next states of a test are given, through their host. */
let provider: WikiLinkProvider | null = null;
function setWikiLinkProvider(next: WikiLinkProvider | null): void {
  provider = next;
}
/** `markedState` with the current provider in the state's host. */
function linkedState(marked: string) {
  return markedState(marked, { extensions: provider ? [editorHostFacet.of({ wikiLinks: provider })] : [] });
}
import { embedMarkdown, embedSection } from './embeds';
import { wikiTyping } from './typing';
import { composeWikiLink, splitWikiBody, toggleLinkEditor } from './link-editor';

describe('classifyLink', () => {
  it.each([
    ['velk-action:help.manual', { kind: 'action', id: 'help.manual' }],
    ['#^abc', { kind: 'block', id: 'abc' }],
    ['#My%20Part', { kind: 'heading', name: 'My Part' }],
    ['https://example.org/a?b=1', { kind: 'external', url: 'https://example.org/a?b=1' }],
    ['mailto:me@example.org', { kind: 'external', url: 'mailto:me@example.org' }],
    ['javascript:alert(1)', { kind: 'refused', scheme: 'javascript:' }],
    ['  JavaScript:alert(1)', { kind: 'refused', scheme: 'javascript:' }],
    ['java\tscript:alert(1)', { kind: 'refused', scheme: 'javascript:' }],
    ['data:text/html,<b>x</b>', { kind: 'refused', scheme: 'data:' }],
    ['vbscript:x', { kind: 'refused', scheme: 'vbscript:' }],
    ['blob:https://x/1', { kind: 'refused', scheme: 'blob:' }],
    ['about:blank', { kind: 'refused', scheme: 'about:' }],
    ['ftp://example.org/x', { kind: 'ask', url: 'ftp://example.org/x', scheme: 'ftp:' }],
    ['file:///home/me/a%20b.pdf', { kind: 'file', path: '/home/me/a b.pdf' }],
    ['notes/a%20b.md#Intro', { kind: 'path', path: 'notes/a b.md', fragment: 'Intro' }],
    ['Meeting 10:30', { kind: 'path', path: 'Meeting 10:30', fragment: '' }],
  ])('%s', (raw, expected) => {
    expect(classifyLink(raw)).toEqual(expected);
  });

  it('reads wiki targets as paths even with a colon', () => {
    expect(classifyLink('ratio:2', true)).toEqual({ kind: 'path', path: 'ratio:2', fragment: '' });
    expect(classifyLink('ratio:2')).toMatchObject({ kind: 'ask' });
  });
});

describe('anchors in a note', () => {
  const text = '# Top\n```\n# Not a heading\n```\n## My Part\npara ^b1\n';
  it('finds headings by slug or text, skipping code', () => {
    expect(findHeading(text, 'my-part')).toBe(text.indexOf('## My Part'));
    expect(findHeading(text, 'My Part')).toBe(text.indexOf('## My Part'));
    expect(findHeading(text, 'Not a heading')).toBeNull();
  });
  it('finds a block by its id at the line end', () => {
    expect(findBlock(text, 'b1')).toBe(text.indexOf('para'));
    expect(findBlock(text, 'b')).toBeNull();
  });
});

function openerHost(source: LinkSource, files: Record<string, string[]> = {}) {
  const calls: string[] = [];
  const host: LinkOpenerHost = {
    source: () => source,
    text: () => '# Intro\ntext ^blk\n',
    jump: (pos) => calls.push(`jump ${pos}`),
    runActionLink: (url) => calls.push(`action ${url}`),
    desktop: true,
    openExternalFile: async (path) => void calls.push(`system ${path}`),
    openExternal: async (url) => (calls.push(`external ${url}`), true),
    openOther: async (url) => (calls.push(`other ${url}`), true),
    confirm: vi.fn(async () => false),
    notify: (message) => calls.push(`notice ${message}`),
    exists: async (id, path) => (files[id] ?? []).includes(path),
    diskExists: async (path) => (files.disk ?? []).includes(path),
    resolveByIndex: (path) => (path === 'Project' ? { workspaceId: 'w', path: 'deep/Project.md' } : null),
    openNote: async (id, path) => (calls.push(`note ${id}:${path}`), true),
    openAttachment: async (id, path) => (calls.push(`attachment ${id}:${path}`), true),
    openDisk: async (path) => (calls.push(`disk ${path}`), true),
    createNote: async (id, path) => void calls.push(`create ${id}:${path}`),
  };
  return { host, calls };
}

describe('LinkOpener', () => {
  const inWorkspace: LinkSource = { kind: 'workspace', workspaceId: 'w', path: 'notes/today.md', root: '/home/me/vault' };

  it('never opens script-like schemes and asks before unlisted ones', async () => {
    const { host, calls } = openerHost(inWorkspace);
    const opener = new LinkOpener(host);
    await opener.open('javascript:alert(1)');
    await opener.open('data:text/html,x');
    await opener.open('ssh://example.org');
    expect(host.confirm).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
    vi.mocked(host.confirm).mockResolvedValueOnce(true);
    await opener.open('ssh://example.org');
    await opener.open('https://example.org/');
    expect(calls).toEqual(['other ssh://example.org', 'external https://example.org/']);
  });

  it('follows a path against the note folder, then the index, and a fragment in the opened note', async () => {
    const { host, calls } = openerHost(inWorkspace, { w: ['notes/sub/a.md', 'img/p.png'] });
    const opener = new LinkOpener(host);
    await opener.open('sub/a#^blk');
    await opener.open('../img/p.png');
    await opener.open('Project#Intro', { internal: true });
    expect(calls).toEqual(['note w:notes/sub/a.md', 'jump 8', 'attachment w:img/p.png', 'note w:deep/Project.md', 'jump 0']);
  });

  it('asks before creating a missing note and creates it when agreed', async () => {
    const { host, calls } = openerHost(inWorkspace);
    vi.mocked(host.confirm).mockResolvedValueOnce(true);
    await new LinkOpener(host).open('New idea', { internal: true });
    expect(calls).toEqual(['create w:notes/New idea.md', 'note w:notes/New idea.md']);
  });

  it('looks above the workspace root on disk, else says so', async () => {
    const { host, calls } = openerHost(inWorkspace, { disk: ['/home/me/other.md'] });
    const opener = new LinkOpener(host);
    await opener.open('../../other');
    await opener.open('../../../../missing.md');
    expect(calls[0]).toBe('disk /home/me/other.md');
    expect(calls[1]).toMatch(/^notice .*outside the workspace/);
  });

  it('refuses local file links outside the desktop program and reports missing anchors', async () => {
    const { host, calls } = openerHost({ kind: 'untitled' });
    host.desktop = false;
    const opener = new LinkOpener(host);
    await opener.open('file:///etc/passwd');
    await opener.open('#Nowhere');
    await opener.open('velk-action:help.manual');
    expect(calls).toEqual([
      "notice The web build can't open local file links.",
      'notice No heading “Nowhere” in this file.',
      'action velk-action:help.manual',
    ]);
  });
});

describe('wiki links', () => {
  afterEach(() => setWikiLinkProvider(null));

  it('parses target, subpath and alias, with escaped pipes and longer closing runs', () => {
    const [a, b, c] = findWikiLinks('see [[a#h|b]] and ![[img.png|300]] or [[x\\|y]]]');
    expect(a).toMatchObject({ embed: false, path: 'a', subpath: 'h', alias: 'b', from: 4, to: 13 });
    expect(b).toMatchObject({ embed: true, path: 'img.png', alias: '300' });
    expect(c).toMatchObject({ target: 'x|y', alias: null });
    expect(findWikiLinks('[[]] and [[ ]]')).toEqual([]);
  });

  it('shows the alias with hidden atomic syntax, and the whole source at the cursor', () => {
    // The first "|" of a marked text is the cursor.
    const hidden = linkedState('x| [[a|b]] y');
    expect(decorationList(hidden)).toContain('mark "b" internal-link');
    expect(atomicTexts(hidden)).toEqual(['[[a|', ']]']);
    const shown = hidden.update({ selection: { anchor: 7 } }).state;
    expect(decorationList(shown)).toContain('mark "[[a|b]]" internal-link md-link-active');
    expect(atomicTexts(shown)).toEqual([]);
  });

  it('each editor resolves links by the provider of its own host', () => {
    const only = (name: string) => ({ resolve: (path: string) => path === name, sourcePath: () => `${name}.md` }) as unknown as WikiLinkProvider;
    const [first, second] = [only('one'), only('two')].map((p) => markedState('[[one]] [[two]] x|', { extensions: [editorHostFacet.of({ wikiLinks: p })] }));
    expect(wikiLinkProvider(first!)?.sourcePath()).toBe('one.md');
    expect(wikiLinkProvider(second!)?.sourcePath()).toBe('two.md');
    expect(wikiLinkProvider(markedState('[[one]]|'))).toBeNull();
    const unresolved = (state: typeof first) => decorationList(state!).filter((d) => d.includes('is-unresolved'));
    expect(unresolved(first)).toEqual(['mark "two" internal-link is-unresolved']);
    expect(unresolved(second)).toEqual(['mark "one" internal-link is-unresolved']);
  });

  it('marks links the provider cannot resolve, and leaves code alone', () => {
    setWikiLinkProvider({ resolve: (path: string) => path === 'here', sourcePath: () => 'n.md' } as unknown as WikiLinkProvider);
    const list = decorationList(linkedState('[[here]] [[gone]] `[[code]]`|'));
    expect(list).toContain('mark "here" internal-link');
    expect(list).toContain('mark "gone" internal-link is-unresolved');
    expect(list.some((d) => d.includes('"code" internal-link'))).toBe(false);
  });
});

describe('links for dropped tree items', () => {
  const context = (format: 'markdown' | 'wikilink', unique = true) => ({ notePath: 'notes/day.md', format, uniqueName: () => unique });
  it.each([
    [{ path: 'notes/img/a b.png', kind: 'file', name: 'a b.png' }, 'wikilink', true, '![[a b.png]]'],
    [{ path: 'pics/p (1).png', kind: 'file', name: 'p (1).png' }, 'markdown', true, '![](../pics/p%20%281%29.png)'],
    [{ path: 'notes/sub/Plan.md', kind: 'file', name: 'Plan.md' }, 'wikilink', true, '[[sub/Plan]]'],
    [{ path: 'other/Plan.md', kind: 'file', name: 'Plan.md' }, 'wikilink', true, '[[other/Plan]]'],
    [{ path: 'other/[x].md', kind: 'file', name: '[x].md' }, 'markdown', true, '[\\[x\\]](../other/[x].md)'],
    [{ path: 'docs/r.pdf', kind: 'file', name: 'r.pdf' }, 'wikilink', false, '[[../docs/r.pdf]]'],
    [{ path: 'docs/r.pdf', kind: 'file', name: 'r.pdf' }, 'markdown', true, '[r.pdf](../docs/r.pdf)'],
    [{ path: 'docs', kind: 'folder', name: 'docs' }, 'wikilink', true, null],
  ] as const)('%j as %s', (item, format, unique, expected) => {
    expect(linkForDroppedItem(item, context(format, unique))).toBe(expected);
  });

  it('reads a list or one item and skips malformed ones', () => {
    expect(parseDroppedItems('[{"path":"a","kind":"folder","name":"a"},{"path":"b.md","kind":"file","name":"b.md"},{"path":1}]'))
      .toEqual([{ path: 'a', kind: 'folder', name: 'a' }, { path: 'b.md', kind: 'file', name: 'b.md' }]);
    expect(parseDroppedItems('{"path":"b.md","kind":"file","name":"b.md"}')).toHaveLength(1);
    expect(parseDroppedItems('not json')).toEqual([]);
  });
});

describe('wiki-link completion', () => {
  afterEach(() => setWikiLinkProvider(null));
  const files = [
    { path: 'work/Project.md', basename: 'Project.md', mtime: 1 },
    { path: 'p/r/o/Other.md', basename: 'Other.md', mtime: 5 },
    { path: 'a/Notes.md', basename: 'Notes.md', mtime: 2 },
    { path: 'b/Notes.md', basename: 'Notes.md', mtime: 3 },
  ];

  it('ranks a name starting with the query above a path that only holds its letters in order', () => {
    expect(rankFiles('Pro', files).map((r) => [r.file.path, r.score])).toEqual([['work/Project.md', 4], ['p/r/o/Other.md', 1]]);
    expect(rankFiles('', files).map((r) => r.file.path)).toEqual(['p/r/o/Other.md', 'b/Notes.md', 'a/Notes.md', 'work/Project.md']);
    expect(fileLabel(files[0]!, files)).toBe('Project');
    expect(fileLabel(files[2]!, files)).toBe('a/Notes');
    expect(matchesExactly('pro', files)).toBe(false);
    expect(matchesExactly('work/project', files)).toBe(true);
  });

  it('offers files, aliases and a last option that creates the note, and writes the closing brackets', async () => {
    const created: string[] = [];
    setWikiLinkProvider({
      files: () => files, attachments: () => [], aliases: () => [{ alias: 'Proposal', path: 'a/Notes.md' }],
      resolve: () => true, resolvePath: () => null, sourcePath: () => 'work/Today.md', linkFormat: () => 'wikilink',
      createFile: async (path: string) => void created.push(path),
    });
    const state = linkedState('see [[Pro|');
    const result = await wikiLinkCompletion(new CompletionContext(state, state.doc.length, true));
    expect(result?.options.map((o) => o.label)).toEqual(['Project', 'Other', 'Proposal', 'New “Pro”']);
    const view = new EditorView({ state, parent: document.body });
    const create = result!.options[3]!;
    (create.apply as (v: EditorView, c: unknown, f: number, t: number) => void)(view, create, result!.from, result!.to!);
    expect(view.state.doc.toString()).toBe('see [[Pro]]');
    expect(created).toEqual(['Pro.md']);
    view.destroy();
  });

  it('completes the link typed last when an earlier `[[` was left open', async () => {
    setWikiLinkProvider({
      files: () => files, attachments: () => [], aliases: () => [],
      resolve: () => true, resolvePath: () => null, sourcePath: () => '', linkFormat: () => 'wikilink',
      createFile: async () => {},
    });
    const state = linkedState('x [[Ro and ![[Pro|');
    const result = (await wikiLinkCompletion(new CompletionContext(state, state.doc.length, true)))!;
    expect(result.options.map((o) => o.label)).toEqual(['Project', 'Other', 'New “Pro”']);
    expect(state.sliceDoc(result.from, result.to)).toBe('![[Pro');
    expect(await wikiLinkCompletion(new CompletionContext(linkedState('[[a]] b|'), 7, true))).toBeNull();
  });

  it('writes a Markdown link relative to the note when the link format says so', () => {
    expect(appliedLink({ embed: false, label: 'Project', path: 'work/sub/My Plan.md', sourcePath: 'work/Today.md', format: 'markdown', closed: false }))
      .toBe('[My Plan](sub/My%20Plan.md)');
    expect(appliedLink({ embed: true, label: 'a', path: 'a.png', alias: undefined, sourcePath: '', format: 'wikilink', closed: true })).toBe('![[a');
  });

  it('offers the headings of the current note after "#"', async () => {
    setWikiLinkProvider({ files: () => [], attachments: () => [], aliases: () => [], resolve: () => true, resolvePath: () => null, sourcePath: () => '', linkFormat: () => 'wikilink' });
    const state = linkedState('# Intro\n```\n# not\n```\n## Intake\n[[#in|');
    const result = await wikiLinkCompletion(new CompletionContext(state, state.doc.length, true));
    expect(result?.options.map((o) => o.label)).toEqual(['Intro', 'Intake']);
    expect(noteHeadings('# A\n#nope\n### B ##')).toEqual([{ level: 1, heading: 'A' }, { level: 3, heading: 'B' }]);
  });
});

describe('note embeds', () => {
  const note = '# Top\nintro\n## Part\npart text ^p1\n### Sub\nsub text\n## Next\nnext\n';
  it.each([
    ['', note],
    ['Part', 'part text ^p1\n### Sub\nsub text'],
    ['part', 'part text ^p1\n### Sub\nsub text'],
    ['^p1', 'part text'],
    ['Missing', ''],
  ])('section %j', (subpath, expected) => expect(embedSection(note, subpath)).toBe(expected));

  const notes: Record<string, string> = { 'A.md': 'a ![[B]]', 'B.md': 'b\n![[C]]', 'C.md': 'c\n![[D]]', 'D.md': 'd' };
  const reader = { resolve: (path: string) => (`${path}.md` in notes ? `${path}.md` : null), read: async (path: string) => notes[path] ?? null };

  it('follows nested embeds three levels deep and leaves the fourth a plain link', async () => {
    const result = await embedMarkdown('B', 'A.md', reader);
    expect(result?.path).toBe('B.md');
    expect(result?.markdown).toContain('> c');
    expect(result?.markdown).toContain('[[D]]');
    expect(result?.markdown).not.toContain('> > d');
  });

  it('shows nothing for the note itself or a missing note', async () => {
    expect(await embedMarkdown('A', 'A.md', reader)).toBeNull();
    expect(await embedMarkdown('Nowhere', 'A.md', reader)).toBeNull();
  });
});

describe('attachment cards', () => {
  it('replaces a wiki link to a PDF by a card, but not links to notes or images', () => {
    const list = decorationList(linkedState('x| [[docs/report.pdf|Report]] [[note]] [[pic.png]]'));
    expect(list).toContain('replace "[[docs/report.pdf|Report]]" AttachmentCardWidget');
    expect(list.filter((d) => d.includes('AttachmentCardWidget'))).toHaveLength(1);
  });
});

describe('typing in wiki links', () => {
  it.each([
    ['x[', ']', '[', { insert: '[', replaceAfter: 1, cursor: 1 }],
    ['x[', ']]', '[', null],
    ['see [[Note', '', '#', { insert: '#]]', replaceAfter: 0, cursor: 1 }],
    ['see [[Note', ']]', '^', { insert: '^', replaceAfter: 0, cursor: 1 }],
    ['see [[Note#h', '', '#', null],
    ['see [[Note|a', '', '^', null],
    ['[[a]] then', '', '#', null],
    ['plain', '', '#', null],
  ])('%j + %j', (before, after, text, expected) => expect(wikiTyping(before, after, text)).toEqual(expected));
});

describe('link editor', () => {
  it('reads and composes the fields of a link', () => {
    expect(splitWikiBody('a#^x|Alias')).toEqual({ target: 'a', heading: '', block: 'x', alias: 'Alias' });
    expect(splitWikiBody('a#Part')).toEqual({ target: 'a', heading: 'Part', block: '', alias: '' });
    expect(composeWikiLink({ target: 'a', heading: 'Part', block: '', alias: 'x' })).toBe('[[a#Part|x]]');
    expect(composeWikiLink({ target: '', heading: '', block: '^b', alias: '', embed: true })).toBe('![[#^b]]');
    expect(composeWikiLink({ target: ' ', heading: '', block: '', alias: 'x' })).toBeNull();
  });

  it('opens on a right-click with the block field filled, and saves the edited link', () => {
    const view = new EditorView({ state: linkedState('x| [[a#^x]] y'), parent: document.body });
    const anchor = document.createElement('span');
    toggleLinkEditor(view, anchor, 2, 10, 'a#^x');
    const inputs = document.querySelectorAll<HTMLInputElement>('.md-link-editor-input');
    expect(inputs[2]!.value).toBe('x');
    inputs[3]!.value = 'Shown';
    document.querySelector<HTMLButtonElement>('.md-link-editor-save')!.click();
    expect(view.state.doc.toString()).toBe('x [[a#^x|Shown]] y');
    expect(document.querySelector('.md-link-editor')).toBeNull();
    view.destroy();
  });
});

describe('block completion', () => {
  afterEach(() => setWikiLinkProvider(null));
  const base = { files: () => [], attachments: () => [], aliases: () => [], resolve: () => true, sourcePath: () => 'Today.md', linkFormat: () => 'wikilink' as const };
  const applyOption = (view: EditorView, result: { from: number; to?: number; options: readonly { label: string; apply?: unknown }[] }, label: string) => {
    const option = result.options.find((o) => o.label === label)!;
    (option.apply as (v: EditorView, c: unknown, f: number, t: number) => void)(view, option, result.from, result.to!);
  };

  it('offers the blocks of this note and gives a chosen block without id a new one in the same change', async () => {
    setWikiLinkProvider({ ...base, resolvePath: () => null });
    const text = 'First paragraph ^old\n\nSecond paragraph\nstill second\n\n- item\n\n[[^sec';
    const state = linkedState(text);
    const result = (await wikiLinkCompletion(new CompletionContext(state, state.doc.length, true)))!;
    expect(result.options.map((o) => [o.label, o.detail])).toEqual([['Second paragraph still second', 'Auto id']]);
    const view = new EditorView({ state, parent: document.body });
    applyOption(view, result, 'Second paragraph still second');
    const id = /\[\[#\^([0-9a-z]{6})\]\]$/.exec(view.state.doc.toString())?.[1];
    expect(id).toBeTruthy();
    expect(view.state.doc.line(4).text).toBe(`still second ^${id}`);
    expect(view.state.doc.line(1).text).toBe('First paragraph ^old');
    view.destroy();
  });

  it('asks another note for its blocks and has the provider write the new id there', async () => {
    const ensure = vi.fn(async () => true);
    setWikiLinkProvider({
      ...base,
      resolvePath: (p) => (p === 'Other' ? 'dir/Other.md' : null),
      blockCandidates: async () => [
        { path: 'dir/Other.md', id: 'keep', text: 'Has an id', line: 0, fromLine: 0, toLine: 0, writeLine: 0 },
        { path: 'dir/Other.md', id: '', text: 'x'.repeat(50), line: 2, fromLine: 2, toLine: 3, writeLine: 3 },
        { path: 'dir/Other.md', id: '', text: '', line: 5, fromLine: 5, toLine: 5, writeLine: 5 },
      ],
      ensureBlockId: ensure,
    });
    const state = linkedState('[[Other#^]]');
    const result = (await wikiLinkCompletion(new CompletionContext(state, '[[Other#^'.length, true)))!;
    expect(result.options.map((o) => o.label)).toEqual(['Has an id', `${'x'.repeat(40)}…`, 'Empty block']);
    const view = new EditorView({ state, parent: document.body });
    applyOption(view, result, 'Has an id');
    expect(view.state.doc.toString()).toBe('[[Other#^keep]]');
    expect(ensure).not.toHaveBeenCalled();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '[[Other#^]]' } });
    applyOption(view, result, 'Empty block');
    const id = /#\^(\w{6})\]\]$/.exec(view.state.doc.toString())![1];
    expect(ensure).toHaveBeenCalledWith('dir/Other.md', id, 5, 5);
    view.destroy();
  });

  it('searches the headings of every note after "##" and names other notes', async () => {
    setWikiLinkProvider({
      ...base, resolvePath: () => null, linkLabel: (p: string) => p.replace(/\.md$/, ''),
      globalHeadings: () => [{ file: 'Today.md', heading: 'Plan', level: 2 }, { file: 'work/Road.md', heading: 'Planning', level: 1 }],
    });
    const state = linkedState('[[##plan');
    const result = (await wikiLinkCompletion(new CompletionContext(state, state.doc.length, true)))!;
    const view = new EditorView({ state, parent: document.body });
    applyOption(view, result, 'Planning');
    expect(view.state.doc.toString()).toBe('[[work/Road#Planning]]');
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '[[##plan' } });
    applyOption(view, result, 'Plan');
    expect(view.state.doc.toString()).toBe('[[#Plan]]');
    view.destroy();
  });

  it('makes new ids that the note does not use yet', () => {
    const rolls = [0, 0, 0, 0, 0, 0, 1 / 36, 0, 0, 0, 0, 0];
    expect(newBlockId('see ^000000 here', () => rolls.shift() ?? 0)).toBe('100000');
    expect(newBlockId('^000000', () => 0, () => 36 ** 7)).toBe((36 ** 7).toString(36).slice(-6));
  });
});
