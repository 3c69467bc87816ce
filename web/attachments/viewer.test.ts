import { describe, expect, it } from 'vitest';
import { attachmentKind, imagePage } from './viewer';
import { parseDelimited, rowsToMarkdown, rowsToTsv } from './sheets';

describe('attachment viewer rules', () => {
  it.each([
    ['a.PNG', 'image'], ['a.pdf', 'pdf'], ['a.docx', 'docx'], ['a.htm', 'html'], ['a.xlsm', 'sheet'], ['a.tsv', 'delimited'], ['a.pptx', 'office'], ['a.zip', 'other'],
  ])('%s is %s', (name, kind) => {
    expect(attachmentKind(name)).toBe(kind);
  });

  it('pages through the images of a folder in natural order', () => {
    expect(imagePage(['img10.png', 'notes.md', 'img2.png', 'img1.jpg', 'a.gif', 'b.webp'], 'img2.png')).toEqual({ images: ['a.gif', 'b.webp', 'img1.jpg', 'img2.png', 'img10.png'], index: 3 });
  });
});

describe('spreadsheet previews', () => {
  it('reads quoted CSV and TSV and writes the table back as Markdown and TSV', async () => {
    const rows = await parseDelimited('\uFEFFname,note\n"a, b","say ""hi""\nthere"\nx|y,\n\n', false);
    expect(rows).toEqual([['name', 'note'], ['a, b', 'say "hi"\nthere'], ['x|y', '']]);
    expect(rowsToMarkdown(rows)).toBe('| name | note |\n| --- | --- |\n| a, b | say "hi"<br>there |\n| x\\|y |  |');
    expect(rowsToTsv(rows)).toBe('name\tnote\na, b\tsay "hi" there\nx|y\t');
    expect(await parseDelimited('a\tb,c\n1\t2', true)).toEqual([['a', 'b,c'], ['1', '2']]);
  });
});

describe('the image picker list', () => {
  it('sorts naturally and uses the name only when it alone finds the file', async () => {
    const { workspaceImages, matchImages } = await import('./picker');
    const tree = {
      name: 'ws', path: '', kind: 'directory' as const, children: [
        { name: 'a', path: 'a', kind: 'directory' as const, children: [{ name: 'img10.png', path: 'a/img10.png', kind: 'file' as const }, { name: 'same.png', path: 'a/same.png', kind: 'file' as const }] },
        { name: 'img2.png', path: 'img2.png', kind: 'file' as const },
        { name: 'same.png', path: 'same.png', kind: 'file' as const },
        { name: 'my pic.jpg', path: 'my pic.jpg', kind: 'file' as const },
        { name: 'note.md', path: 'note.md', kind: 'file' as const },
      ],
    };
    const images = workspaceImages(tree);
    expect(images.map((i) => i.reference)).toEqual(['img2.png', 'img10.png', 'my pic.jpg', 'a/same.png', 'same.png']);
    expect(matchImages(images, ' A/S ').map((i) => i.path)).toEqual(['a/same.png']);
  });
});

describe('Word files in the viewer', () => {
  it('show the Word reader with "Convert to Markdown" once it is installed, the card before', async () => {
    const { AttachmentViewer } = await import('./viewer');
    const rendered: Blob[] = [];
    const converted: string[] = [];
    let reader: import('./viewer').WordReader | null = null;
    const viewer = new AttachmentViewer({
      document,
      readBlob: async () => new Blob(['PK']),
      listFolder: async () => [],
      desktop: false,
      htmlOpenWith: () => 'system',
      openInSystemApp: async () => true,
      revealFolder: () => undefined,
      copy: async () => undefined,
      toast: () => undefined,
      word: () => reader,
    });
    await viewer.show('d1', 'ws', 'docs/Report.docx');
    expect(viewer.element.querySelector('.attachment-card')).not.toBeNull();
    reader = {
      renderDocxPreview: async (container, blob) => {
        rendered.push(blob);
        container.append(Object.assign(document.createElement('div'), { className: 'docx-wrapper' }));
        return true;
      },
      convertDocxAttachment: async (path) => { converted.push(path); return null; },
    };
    await viewer.show('d1', 'ws', 'docs/Report.docx');
    expect(rendered).toHaveLength(1);
    expect(viewer.element.querySelector('.attachment-docx .docx-wrapper')).not.toBeNull();
    const convert = [...viewer.element.querySelectorAll('button')].find((b) => b.textContent === 'Convert to Markdown')!;
    convert.click();
    expect(converted).toEqual(['docs/Report.docx']);
  });
});

describe('the viewer head\'s folders', () => {
  it('browse in the folder cards while the browser is on, else reveal; a right click always reveals', async () => {
    const { AttachmentViewer } = await import('./viewer');
    const calls: string[] = [];
    let browsing = true;
    const viewer = new AttachmentViewer({
      document,
      readBlob: async () => new Blob(['x']),
      listFolder: async () => [],
      desktop: false,
      htmlOpenWith: () => 'system',
      openInSystemApp: async () => true,
      revealFolder: (_ws, folder) => void calls.push(`reveal ${folder}`),
      folderBrowser: { enabled: () => browsing, browse: (_ws, folder) => void calls.push(`browse ${folder}`) },
      copy: async () => undefined,
      toast: () => undefined,
    });
    await viewer.show('d1', 'ws', 'a/b/file.zip');
    const crumbs = () => [...viewer.element.querySelectorAll<HTMLElement>('.attachment-crumb')];
    crumbs()[1]!.click();
    crumbs()[0]!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    [...viewer.element.querySelectorAll('button')].find((b) => b.textContent === 'Back to browser')!.click();
    browsing = false;
    await viewer.show('d2', 'ws', 'a/b/other.zip');
    crumbs()[1]!.click();
    expect([...viewer.element.querySelectorAll('button')].some((b) => b.textContent === 'Back to browser')).toBe(false);
    expect(calls).toEqual(['browse a/b', 'reveal a', 'browse a/b', 'reveal a/b']);
  });
});
