import { afterEach, describe, expect, it, vi } from 'vitest';
import { DOWNLOAD_REVOKE_MS, saveBlobAs, type SaveTarget } from './save-file';

const blob = () => new Blob(['héllo'], { type: 'text/plain' });

function desktop(answer: string | null, write: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: [string, unknown][] = [];
  const target: SaveTarget = {
    invoke: (async (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      return write(cmd, args);
    }) as SaveTarget['invoke'],
    chooseSavePath: vi.fn(async () => answer),
    document,
  };
  return { target, calls };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('saveBlobAs', () => {
  it('on the desktop writes the bytes where the dialog pointed and answers the path', async () => {
    const { target, calls } = desktop('/tmp/out/a.txt');
    expect(await saveBlobAs(blob(), 'a.txt', false, target)).toBe('/tmp/out/a.txt');
    expect(target.chooseSavePath).toHaveBeenCalledWith('a.txt');
    expect(calls).toEqual([['write_file_bytes', { path: '/tmp/out/a.txt', bytes: new TextEncoder().encode('héllo') }]]);
  });

  it('a cancelled dialog answers null and writes nothing', async () => {
    const { target, calls } = desktop(null);
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click');
    expect(await saveBlobAs(blob(), 'a.txt', false, target)).toBeNull();
    expect(calls).toEqual([]);
    expect(click).not.toHaveBeenCalled();
  });

  it('a failed native write falls back to a download revoked after 30 s', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { target } = desktop('/ro/a.txt', () => { throw 'EACCES'; });
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    let downloaded = '';
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { downloaded = this.download; });
    expect(await saveBlobAs(blob(), 'a.txt', false, target)).toBe('a.txt');
    expect(warn.mock.calls[0]![0]).toBe('[save] native save failed, falling back to browser download');
    expect(downloaded).toBe('a.txt');
    vi.advanceTimersByTime(DOWNLOAD_REVOKE_MS - 1);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledTimes(1);
  });

  it('hands the bytes as Base64 to the Android bridge, falling back to a download when it throws', async () => {
    const shareFile = vi.fn();
    expect(await saveBlobAs(new Blob(['hi']), 'n.bin', false, { android: { shareFile }, document })).toBe('n.bin');
    expect(shareFile).toHaveBeenCalledWith('n.bin', 'application/octet-stream', btoa('hi'));

    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    const failing = { shareFile: () => Promise.reject(new Error('no')) };
    expect(await saveBlobAs(blob(), 'n.txt', false, { android: failing, document })).toBe('n.txt');
    expect(click).toHaveBeenCalledTimes(1);
  });

  it('shares when sharing is preferred and possible; a cancelled share answers null', async () => {
    const share = vi.fn(async () => {});
    const nav = { share, canShare: () => true };
    expect(await saveBlobAs(blob(), 'a.txt', true, { navigator: nav, document })).toBe('a.txt');
    expect((share.mock.calls[0] as unknown as [ShareData])[0].title).toBe('a.txt');

    const abort = Object.assign(new Error('cancel'), { name: 'AbortError' });
    const cancelled = { share: vi.fn(async () => { throw abort; }), canShare: () => true };
    expect(await saveBlobAs(blob(), 'a.txt', true, { navigator: cancelled, document })).toBeNull();
  });

  it('downloads in a plain browser, also when the file cannot be shared', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    const share = vi.fn();
    expect(await saveBlobAs(blob(), 'a.txt', true, { navigator: { share, canShare: () => false }, document })).toBe('a.txt');
    expect(share).not.toHaveBeenCalled();
    expect(click).toHaveBeenCalledTimes(1);
  });
});
