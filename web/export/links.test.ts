import '../editor/dom-test-support';
import { describe, expect, it } from 'vitest';
import { clipboardHtml } from './html';
import { testContext } from './test-support';
import { renderExportTree } from './tree';

const notes: Record<string, string> = {
  Callouts: 'Callouts.md',
  'Topics/Deep note': 'Topics/Deep note.md',
  'Start here': 'Start here.md',
  'Engelbart.jpg': 'attachments/Engelbart.jpg',
};
const resolveLink = (target: string) => notes[target] ?? null;
const note = [
  '# Tour', '',
  '[[Callouts]] [[Topics/Deep note#Part two|deep]] [[#Results]] [[#Nothing here]] [[Nowhere]] [[Start here#Results|self]]', '',
  '![[Engelbart.jpg|100]]', '',
  '## Results', '',
].join('\n');

function links(write: ParentNode): [string, string | null, boolean][] {
  return Array.from(write.querySelectorAll('a.internal-link')).map((a) => [a.textContent ?? '', a.getAttribute('href'), a.classList.contains('is-unresolved')]);
}

describe('wiki links of the export tree', () => {
  it('point where the editor would take them', async () => {
    const write = await renderExportTree(note, testContext({ sourcePath: 'Start here.md', resolveLink }));
    expect(links(write)).toEqual([
      ['Callouts', 'Callouts.md', false],
      ['deep', 'Topics/Deep%20note.md', false],
      ['Results', '#results', false],
      ['Nothing here', '#', true],
      ['Nowhere', '#', true],
      ['self', '#results', false],
    ]);
    expect(write.querySelector('a.internal-link')?.getAttribute('data-href')).toBe('Callouts');
  });

  it('give an image embed the resolved attachment path, relative to the note', async () => {
    const seen: string[] = [];
    await renderExportTree(note, testContext({ sourcePath: 'Start here.md', resolveLink, resolveImage: (src) => { seen.push(src); return null; } }));
    expect(seen).toEqual(['attachments/Engelbart.jpg']);
    const nested = await renderExportTree('![[Engelbart.jpg]]', testContext({ sourcePath: 'Topics/Deep note.md', resolveLink }));
    expect(nested.querySelector('img')?.getAttribute('src')).toBe('../attachments/Engelbart.jpg');
  });

  it('without the index only the note\'s own headings resolve', async () => {
    const write = await renderExportTree(note, testContext({ sourcePath: 'Start here.md' }));
    expect(links(write).map(([text, href, unresolved]) => `${text} ${href} ${unresolved}`)).toEqual([
      'Callouts # true', 'deep # true', 'Results #results false', 'Nothing here # true', 'Nowhere # true', 'self # true',
    ]);
  });

  it('copy as HTML resolves the same way', () => {
    const holder = document.createElement('div');
    holder.innerHTML = clipboardHtml(note, 'Start here.md', resolveLink);
    expect(links(holder).slice(0, 3)).toEqual([['Callouts', 'Callouts.md', false], ['deep', 'Topics/Deep%20note.md', false], ['Results', '#results', false]]);
    expect(holder.querySelector('img')?.getAttribute('src')).toBe('attachments/Engelbart.jpg');
  });
});

describe('note embeds of the export tree', () => {
  const texts: Record<string, string> = {
    'Callouts.md': '# Callouts\n\nA tip, see [[Start here#Results|back]].\n\n## Later\n\nlater text',
    'Topics/Deep note.md': '# Deep note\n\n## Part two\n\nDeep text ![[Engelbart.jpg]]\n\n## Part three\n\nnot shown',
  };
  const readNote = async (path: string) => texts[path] ?? null;

  it('show the embedded note, or its section, with its links and images resolved from the exported note', async () => {
    const write = await renderExportTree('Intro\n\n![[Callouts]]\n\n![[Topics/Deep note#Part two]]\n\n![[Nowhere]]\n\n## Results\n', testContext({ sourcePath: 'Start here.md', resolveLink, readNote }));
    const bodies = Array.from(write.querySelectorAll('.md-embed-wrap > .md-embed-body'));
    expect(bodies).toHaveLength(2);
    expect(bodies[0]!.textContent).toContain('later text');
    expect(bodies[0]!.querySelector('a.internal-link')?.getAttribute('href')).toBe('Start%20here.md');
    expect(bodies[1]!.textContent).toContain('Deep text');
    expect(bodies[1]!.textContent).not.toContain('not shown');
    expect(bodies[1]!.querySelector('img')?.getAttribute('src')).toBe('attachments/Engelbart.jpg');
    expect(write.querySelector('p > .md-embed-wrap')).toBeNull();
    expect(write.querySelector('.internal-embed.is-unresolved')?.textContent).toBe('Nowhere');
  });

  it('without a reader the embed stays a hint', async () => {
    const write = await renderExportTree('![[Callouts]]', testContext({ sourcePath: 'Start here.md', resolveLink }));
    expect(write.querySelector('.md-embed-wrap')).toBeNull();
    expect(write.querySelector('.internal-embed')?.textContent).toBe('Callouts');
  });
});
