import { describe, expect, it } from 'vitest';
import { nativeFiles } from './files';

const recorder = () => {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return null;
  };
  return { calls, files: nativeFiles(invoke) };
};

describe('file contents cross as bytes', () => {
  it('write_file_bytes gets the bytes themselves, never a JSON array of numbers', async () => {
    const { calls, files } = recorder();
    const bytes = new Uint8Array([0, 255, 7]);
    await files.writeBytes('/tmp/b.bin', bytes);
    expect(calls).toEqual([['write_file_bytes', { path: '/tmp/b.bin', bytes }]]);
    expect(calls[0]![1]!.bytes).toBeInstanceOf(Uint8Array);
  });

  it('a long text goes to write_text_file as its UTF-8 bytes; a short one as text', async () => {
    const { calls, files } = recorder();
    const long = '\u0000é'.repeat(40_000);
    await files.writeText('/tmp/long.md', long);
    await files.writeText('/tmp/short.md', 'hi');
    const sent = calls[0]![1]!.text as Uint8Array;
    expect(sent).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(sent)).toBe(long);
    expect(calls[1]).toEqual(['write_text_file', { path: '/tmp/short.md', text: 'hi' }]);
  });
});
