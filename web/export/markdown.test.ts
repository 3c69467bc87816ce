import { describe, expect, it } from 'vitest';
import { splitLineEndings } from '../documents/line-endings';
import { markdownExport } from './markdown';

describe('Markdown export', () => {
  it('gives back the bytes of a file with a byte-order mark and CRLF line ends', async () => {
    const raw = '\uFEFF# Plan\r\n\r\n- one\r\n- 二\r\n';
    const doc = { name: 'plan.md', location: { kind: 'workspace' as const, workspaceId: 'w', path: 'Notes/plan.md' }, ...splitLineEndings(raw) };
    const { blob, name } = markdownExport(doc);
    expect(name).toBe('plan.md');
    expect(blob.type).toBe('text/markdown');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(new TextEncoder().encode(raw));
  });

  it('names an untitled note after its suggested name', () => {
    const doc = { name: 'Untitled-3', location: { kind: 'untitled' as const }, text: '# Trip: notes\nbody', bom: false, crlf: false };
    expect(markdownExport(doc).name).toBe('Trip notes.md');
  });
});
