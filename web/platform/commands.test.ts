import { describe, expect, it, vi } from 'vitest';
import { NATIVE_COMMANDS, callNative, type Invoke } from './commands';
import { decodeBytes, decodeListing, decodeScanRows } from './decode';
import { nativeFiles } from './files';

const nativeSources = import.meta.glob<string>('../../src/shell/command_rows.cpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});

// The names of the native command table (test hooks excluded: they exist only in test builds).
function nativeCommandNames(source: string): string[] {
  const start = source.indexOf('kRows[] = {');
  const end = source.indexOf('\n};', start);
  expect(start, 'the command table was not found').toBeGreaterThan(0);
  return [...source.slice(start, end).matchAll(/^\s*\{"([a-z_][a-z0-9_]*)",/gm)].map((m) => m[1]);
}

describe('native command table', () => {
  it('names exactly the commands the native side registers', () => {
    const [source] = Object.values(nativeSources);
    const native = nativeCommandNames(source);
    expect(native.length).toBeGreaterThan(50);
    expect(Object.keys(NATIVE_COMMANDS).sort()).toEqual([...native].sort());
  });

  it('decodes answers and passes failures through', async () => {
    const invoke = vi.fn<Invoke>(async (cmd) => {
      if (cmd === 'stat_file') return { mtime: 5, size: 'big', is_dir: 1 };
      if (cmd === 'read_text_many') return ['a', 7, null];
      if (cmd === 'read_document') return { text: 'x' };
      throw 'No such file or directory (os error 2)';
    });
    const files = nativeFiles(invoke);
    await expect(files.stat('/a')).resolves.toEqual({ mtime: 5, size: 0, is_dir: false });
    await expect(files.readTextMany(['/a', '/b', '/c'])).resolves.toEqual(['a', null, null]);
    await expect(files.readDocument('/a')).resolves.toEqual({ text: 'x', encoding: 'UTF-8' });
    await expect(files.readText('/gone')).rejects.toBe('No such file or directory (os error 2)');
    expect(invoke).toHaveBeenCalledWith('stat_file', { path: '/a' });
    // A malformed answer is an error, not a wrong value.
    invoke.mockResolvedValueOnce(42);
    await expect(callNative(invoke, 'read_text_file', { path: '/a' })).rejects.toThrow(/expected a text/);
  });

  it('decoders keep well-formed rows and drop the rest', () => {
    expect(decodeListing([{ name: 'a.md', is_dir: false, mtime: 1, size: 2 }, { name: '' }, null, { is_dir: true }])).toEqual([
      { name: 'a.md', is_dir: false, mtime: 1, size: 2 },
    ]);
    expect(decodeListing('oops')).toEqual([]);
    expect(decodeScanRows({})).toBeNull();
    expect(decodeScanRows([{ path: 'd', is_dir: true }, { name: 'x' }])).toEqual([
      { path: 'd', name: undefined, isDir: true, mtime: 0, size: 0 },
    ]);
    expect([...decodeBytes(new Uint8Array([1, 2]).buffer)]).toEqual([1, 2]);
    expect([...decodeBytes([3, 4])]).toEqual([3, 4]);
    expect(() => decodeBytes('AQI=')).toThrow(/expected bytes/);
  });
});
