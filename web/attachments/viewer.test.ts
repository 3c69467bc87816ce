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
