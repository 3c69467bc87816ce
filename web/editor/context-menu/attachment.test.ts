import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { attachmentLinkAt } from './attachment';

describe('attachmentLinkAt', () => {
  const at = (line: string, offset: number, isNote?: (t: string) => boolean) => attachmentLinkAt(EditorState.create({ doc: `x\n${line}` }), 2 + offset, isNote);

  it.each([
    ['see [[report.pdf]] now', 8, { from: 6, to: 20, kind: 'wiki', target: 'report.pdf' }],
    ['![[data.csv|table]]', 3, { from: 2, to: 21, kind: 'wiki', target: 'data.csv' }],
    ['[[a.zip#part]]', 0, { from: 2, to: 16, kind: 'wiki', target: 'a.zip' }],
    ['[doc](file:///home/u/a.docx)', 10, { from: 2, to: 30, kind: 'file', target: 'file:///home/u/a.docx' }],
  ])('%j at %i is an attachment link', (line, offset, expected) => {
    expect(at(line, offset)).toEqual(expected);
  });

  it.each([
    ['an image', '[[pic.png]]', 3],
    ['a note', '[[Note.md]]', 3],
    ['a name without extension', '[[Some Note]]', 3],
    ['outside the link', 'text [[a.pdf]]', 1],
    ['a web link', '[a](https://x.org/a.pdf)', 3],
  ])('%s is none', (_name, line, offset) => {
    expect(at(line, offset)).toBeNull();
  });

  it('leaves out targets that resolve to notes', () => {
    expect(at('[[v1.2]]', 3, (target) => target === 'v1.2')).toBeNull();
  });
});
