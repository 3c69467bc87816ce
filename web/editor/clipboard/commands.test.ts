import '../dom-test-support';
import { describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { copyLineCommand, copyMarkdownCommand, looksLikeMath, pasteCommand, type ClipboardAccess, type ClipboardCommandHost } from './commands';

function view(doc = '', anchor = doc.length, head = anchor): EditorView {
  return new EditorView({ state: EditorState.create({ doc, selection: { anchor, head } }), parent: document.body });
}

function host(items: Record<string, string> | null, text = ''): ClipboardCommandHost & { notices: string[]; written: string[] } {
  const notices: string[] = [];
  const written: string[] = [];
  const clipboard: ClipboardAccess = {
    readItems: async () => (items ? [{ types: Object.keys(items), get: async (type: string) => new Blob([items[type] ?? '']) }] : null),
    readText: async () => text,
    writeText: async (t) => void written.push(t),
  };
  return { clipboard, notify: (m) => notices.push(m), keyLabel: () => 'Ctrl+V', notices, written };
}

describe('paste commands', () => {
  it.each([
    ['$$\nx\n$$', true], ['\\(a\\)', true], ['$a_1$', true], ['\\begin{align}', true], ['costs $5 and $6', false], ['plain', false],
  ])('looksLikeMath(%j)', (text, expected) => expect(looksLikeMath(text)).toBe(expected));

  it('writes an HTML table or spreadsheet cells as a block with blank lines around', async () => {
    const v = view('before');
    await pasteCommand(v, host({ 'text/html': '<table><tr><th>A</th></tr><tr><td>1</td></tr></table>', 'text/plain': 'A\n1' }), false);
    expect(v.state.doc.toString()).toBe('before\n\n| A |\n| --- |\n| 1 |\n\n');
    const cells = view('');
    await pasteCommand(cells, host(null, 'a\tb\n1\t2'), false);
    expect(cells.state.doc.toString()).toBe('| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\n');
  });

  it('keeps plain math when the converted HTML would add backslashes, and pastes plain text unchanged', async () => {
    const v = view('');
    await pasteCommand(v, host({ 'text/html': '<p>$a_1$</p>', 'text/plain': '$a_1$' }), false);
    expect(v.state.doc.toString()).toBe('$a_1$');
    const plain = view('');
    await pasteCommand(plain, host({ 'text/html': '<b>x</b>' }, 'a\tb\n1\t2'), true);
    expect(plain.state.doc.toString()).toBe('a\tb\n1\t2');
  });

  it('says which key to use when the clipboard cannot be read', async () => {
    const h = host(null);
    h.clipboard.readText = () => Promise.reject(new Error('denied'));
    expect(await pasteCommand(view(''), h, false)).toBe(false);
    expect(h.notices).toEqual(['Use Ctrl+V to paste — the browser blocked clipboard access.']);
  });
});

describe('copy commands', () => {
  it('copies the selection or the whole note, and the current line', async () => {
    const h = host(null);
    await copyMarkdownCommand(view('**a** b', 0, 5), h);
    await copyMarkdownCommand(view('**a** b'), h);
    await copyLineCommand(view('one\ntwo', 5), h);
    expect(h.written).toEqual(['**a**', '**a** b', 'two']);
    expect(h.notices).toEqual(['Copied as Markdown.', 'Copied the whole document as Markdown.']);
    const failing = host(null);
    failing.clipboard.writeText = vi.fn(() => Promise.reject(new Error('no')));
    expect(await copyLineCommand(view('x'), failing)).toBe(false);
    expect(failing.notices).toEqual(['Copy failed']);
  });
});
