import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isRemoteMode, lanClientConfig, type LanClientConfig } from './config';
import { RemoteAuthError, RemoteConflictError, RemoteLockError } from './errors';
import { LOCK_RENEW_MS, RemoteWorkspace } from './remote-workspace';
import { LAN_TEXTS } from './texts';

interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  init: RequestInit;
}

type Route = (call: Call) => Response | Promise<Response>;

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

/** A stand-in for the host's file API: routes by "METHOD /path" (query left off). */
function fakeHost(routes: Record<string, Route>) {
  const calls: Call[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const method = init.method ?? 'GET';
    const call: Call = {
      url,
      method,
      headers: (init.headers ?? {}) as Record<string, string>,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      init,
    };
    calls.push(call);
    const route = routes[`${method} ${url.split('?')[0]}`];
    if (!route) throw new TypeError('Failed to fetch');
    return route(call);
  });
  return { calls, fetch: fetch as unknown as typeof globalThis.fetch };
}

const writer: LanClientConfig = { api: '/api', permission: 'write', hostLocked: false };
const reader: LanClientConfig = { ...writer, permission: 'read' };
const query = (call: Call, key: string) => new URL(call.url, 'http://host').searchParams.get(key);

describe('lanClientConfig', () => {
  it.each([
    ['no global', undefined, null],
    ['not an object', 'x', null],
    ['api without a leading slash', { api: 'api', permission: 'write' }, null],
    ['api not a string', { api: 5 }, null],
    ['write', { api: '/api', permission: 'write', hostLocked: true }, { api: '/api', permission: 'write', hostLocked: true }],
    ['WRITE is not write', { api: '/api', permission: 'WRITE' }, { api: '/api', permission: 'read', hostLocked: false }],
    ['"true" is not true', { api: '/x', permission: 'read', hostLocked: 'true' }, { api: '/x', permission: 'read', hostLocked: false }],
  ])('%s', (_name, global, expected) => {
    const win = global === undefined ? {} : { __VELK_LAN_CLIENT__: global };
    expect(lanClientConfig(win)).toEqual(expected);
    expect(isRemoteMode(win)).toBe(expected !== null);
  });
});

describe('RemoteWorkspace tree', () => {
  it('caches the root for 1200 ms and keeps expanded top-level folders', async () => {
    let clock = 0;
    let listing = 0;
    const host = fakeHost({
      'GET /api/tree': (call) => {
        const dir = query(call, 'dir');
        if (dir === '') {
          listing++;
          return json(200, {
            entries: [
              { path: 'a b', name: 'a b', isDir: true, mtime: 1, size: 0 },
              { path: 'z', name: 'z', isDir: true, mtime: 1, size: 0 },
              { path: 'n.md', name: 'n.md', isDir: false, mtime: 5, size: 3 },
            ],
          });
        }
        return json(200, { entries: [{ path: `${dir}/deep.md`, name: 'deep.md', isDir: false, mtime: 2, size: 1 }] });
      },
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer, now: () => clock });
    const first = await ws.tree();
    expect(first.children?.map((n) => [n.path, n.kind])).toEqual([['a b', 'directory'], ['z', 'directory'], ['n.md', 'file']]);
    expect(await ws.loadChildren('a b')).toEqual([{ name: 'deep.md', path: 'a b/deep.md', kind: 'file', mtime: 2, size: 1 }]);
    expect(host.calls.at(-1)!.url).toBe('/api/tree?dir=a%20b');
    clock = 1000;
    await ws.tree();
    expect(listing).toBe(1);
    clock = 1300;
    const third = await ws.tree();
    expect(listing).toBe(2);
    expect(third).not.toBe(first);
    expect(third.children?.[0]?.children?.map((n) => n.path)).toEqual(['a b/deep.md']);
    expect(third.children?.[1]?.children).toBeUndefined();
    // invalidate forces a listing even inside the cache time.
    ws.invalidate();
    await ws.tree();
    expect(listing).toBe(3);
  });

  it('shares one listing among concurrent callers and an unknown folder lists nothing', async () => {
    const host = fakeHost({ 'GET /api/tree': () => json(200, { entries: [{ path: 'd', name: 'd', isDir: true }] }) });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
    await Promise.all([ws.tree(), ws.tree(), ws.loadChildren('d'), ws.loadChildren('d')]);
    expect(host.calls.map((c) => query(c, 'dir'))).toEqual(['', 'd']);
    expect(await ws.loadChildren('missing/x')).toEqual([]);
  });
});

describe('RemoteWorkspace reading', () => {
  it('reads thirteen texts in batches of six, one missing file giving null', async () => {
    let inFlight = 0;
    const peaks: number[] = [];
    const host = fakeHost({
      'GET /api/text': async (call) => {
        inFlight++;
        peaks.push(inFlight);
        await new Promise<void>((resolve) => setTimeout(resolve, 0));
        inFlight--;
        const path = query(call, 'path')!;
        return path === 'n7.md' ? json(404, { error: '文件不存在' }) : json(200, { text: `t ${path}`, mtime: 1, size: 1 });
      },
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
    const paths = Array.from({ length: 13 }, (_, i) => `n${i}.md`);
    const texts = await ws.readTextMany(paths);
    expect(Math.max(...peaks)).toBe(6);
    // Batches start only when the previous one settled: peaks run 1..6, 1..6, 1.
    expect(peaks).toEqual([1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1]);
    expect(texts.get('n7.md')).toBeNull();
    expect(texts.get('n12.md')).toBe('t n12.md');
    expect([...texts.keys()]).toEqual(paths);
  });

  it('normalises line endings for readText but not readDocument', async () => {
    const host = fakeHost({ 'GET /api/text': () => json(200, { text: 'a\r\nb\rc', mtime: 7, size: 6, encoding: 'GBK' }) });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
    expect(await ws.readText('x.md')).toBe('a\nb\nc');
    expect(await ws.readTextSlice('x.md', 3)).toBe('a\nb');
    // The document comes with the time of the text it read.
    expect(await ws.readDocument('x.md')).toEqual({ text: 'a\r\nb\rc', encoding: 'GBK', mtime: 7 });
    expect(ws.mtimes.get('x.md')).toBe(7);
    const get = host.calls[0]!;
    expect(get.init).toMatchObject({ credentials: 'same-origin', cache: 'no-store' });
    expect(get.headers).toEqual({ accept: 'application/json' });
  });

  it('turns the statuses of the JSON routes into errors', async () => {
    const cases: Array<[number, unknown, unknown, string]> = [
      [401, {}, RemoteAuthError, LAN_TEXTS.authExpired.en],
      [423, { error: '主机已锁定' }, RemoteAuthError, LAN_TEXTS.hostLocked.en],
      [409, { conflictPath: 'a/b (冲突 x).md', error: 'conflict' }, RemoteConflictError, `${LAN_TEXTS.conflictSaved.en}a/b (冲突 x).md`],
      [409, { error: '另一台设备正在编辑' }, RemoteLockError, '另一台设备正在编辑'],
      [409, 'not json', RemoteLockError, LAN_TEXTS.editedElsewhere.en],
      [500, { error: 'disk full' }, Error, 'disk full'],
      [500, 'not json', Error, 'Request failed (500)'],
    ];
    for (const [status, body, kind, message] of cases) {
      const host = fakeHost({
        'GET /api/text': () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }),
      });
      const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
      const error = await ws.readText('a.md').catch((e: unknown) => e);
      expect(error, `status ${status}`).toBeInstanceOf(kind as typeof Error);
      expect((error as Error).message, `status ${status}`).toBe(message);
      if (error instanceof RemoteConflictError) expect(error.conflictPath).toBe('a/b (冲突 x).md');
    }
  });

  it('stat and exists: 404 is the only "missing", other failures pass on', async () => {
    const host = fakeHost({
      'GET /api/text': (call) => {
        const path = query(call, 'path');
        if (path === 'gone.md') return json(404, { error: '文件不存在' });
        if (path === 'dir') return json(400, { error: '不是文件' });
        return json(200, { text: 'hello', mtime: 42, size: 5 });
      },
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
    expect(await ws.stat('a.md')).toEqual({ mtime: 42, size: 5 });
    expect(ws.mtimes.get('a.md')).toBe(42);
    expect(await ws.exists('a.md')).toBe(true);
    expect(await ws.exists('gone.md')).toBe(false);
    await expect(ws.stat('dir')).rejects.toThrow('Cannot read the file (400)');
    // No route: the fake fails like a dropped connection.
    const offline = new RemoteWorkspace({ fetch: fakeHost({}).fetch, config: () => reader });
    await expect(offline.exists('a.md')).rejects.toThrow('Failed to fetch');
    const revoked = new RemoteWorkspace({ fetch: fakeHost({ 'GET /api/text': () => json(401, {}) }).fetch, config: () => reader });
    await expect(revoked.exists('a.md')).rejects.toBeInstanceOf(RemoteAuthError);
  });

  it('reads blobs; 401 throws and other failures answer null', async () => {
    const host = fakeHost({
      'GET /api/blob': (call) =>
        query(call, 'path') === 'p.png' ? new Response(new Uint8Array([1, 2, 3]), { status: 200 }) : json(404, {}),
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
    expect((await ws.readBlob('p.png'))?.size).toBe(3);
    expect(await ws.readBlob('q.png')).toBeNull();
    const revoked = new RemoteWorkspace({ fetch: fakeHost({ 'GET /api/blob': () => json(401, {}) }).fetch, config: () => reader });
    await expect(revoked.readBlob('p.png')).rejects.toBeInstanceOf(RemoteAuthError);
  });
});

describe('RemoteWorkspace writing and locks', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a read-only device neither writes nor locks, and sends nothing', async () => {
    const host = fakeHost({});
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => reader });
    await expect(ws.writeText('a.md', 'x')).rejects.toThrow(new RemoteAuthError(LAN_TEXTS.readOnlyDevice.en));
    expect(await ws.beginEdit('a.md')).toBe('readonly');
    for (const refused of [ws.createFolder(), ws.rename(), ws.remove(), ws.writeBlob()]) {
      await expect(refused).rejects.toBeInstanceOf(RemoteAuthError);
    }
    await expect(ws.createFolder()).rejects.toThrow(LAN_TEXTS.noNewFolder.en);
    expect(host.calls).toEqual([]);
  });

  it('locks before the first save, sends the last seen mtime, then its own', async () => {
    const host = fakeHost({
      'GET /api/text': () => json(200, { text: 'old', mtime: 100, size: 3 }),
      'POST /api/locks': () => json(200, { expiresIn: 120, ok: true }),
      'PUT /api/text': () => json(200, { mtime: 200, size: 3 }),
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
    await ws.readText('n.md');
    await ws.writeText('n.md', 'one');
    await ws.writeText('n.md', 'two');
    expect(host.calls.map((c) => `${c.method} ${c.url}`)).toEqual([
      'GET /api/text?path=n.md',
      'POST /api/locks',
      'PUT /api/text',
      'PUT /api/text',
    ]);
    const [, lock, first, second] = host.calls;
    expect(lock!.body).toEqual({ path: 'n.md' });
    expect(lock!.headers).toMatchObject({ 'content-type': 'application/json', 'x-velk-request': '1' });
    expect(first!.body).toEqual({ path: 'n.md', text: 'one', expectedMtime: 100 });
    expect(second!.body).toEqual({ path: 'n.md', text: 'two', expectedMtime: 200 });
    // A note never read goes with 0: the host skips its conflict test.
    await ws.writeText('new.md', 'x');
    expect(host.calls.at(-1)!.body).toMatchObject({ expectedMtime: 0 });
    // The caller's time wins over the last one seen (a later look at the file moved that on).
    await ws.writeText('n.md', 'three', { expectedMtime: 100 });
    expect(host.calls.at(-1)!.body).toEqual({ path: 'n.md', text: 'three', expectedMtime: 100 });
  });

  it('save refusals: conflict copy, lock, host lock and plain failures', async () => {
    const cases: Array<[number, unknown, unknown, string]> = [
      [409, { conflictPath: 'plan (冲突 2026-03-01 081502).md', error: 'conflict' }, RemoteConflictError, `${LAN_TEXTS.conflictSaved.en}plan (冲突 2026-03-01 081502).md`],
      [409, { error: '请先取得编辑锁' }, RemoteLockError, '请先取得编辑锁'],
      [423, {}, RemoteAuthError, LAN_TEXTS.hostLocked.en],
      [401, {}, RemoteAuthError, LAN_TEXTS.authExpired.en],
      [500, {}, Error, 'Save failed (500)'],
    ];
    for (const [status, body, kind, message] of cases) {
      const host = fakeHost({
        'POST /api/locks': () => json(200, { ok: true }),
        'PUT /api/text': () => json(status, body),
      });
      const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
      const error = await ws.writeText('plan.md', 'x').catch((e: unknown) => e);
      expect(error, `status ${status}`).toBeInstanceOf(kind as typeof Error);
      expect((error as Error).message).toBe(message);
      ws.dispose();
    }
  });

  it.each([
    [401, RemoteAuthError, LAN_TEXTS.authExpired.en, 'ok'],
    [403, RemoteAuthError, LAN_TEXTS.readOnlyDevice.en, 'ok'],
    [409, RemoteLockError, LAN_TEXTS.editedElsewhere.en, 'locked'],
    [423, Error, 'Cannot take the edit lock (423)', 'ok'],
  ])('lock acquisition answering %i', async (status, kind, message, edit) => {
    const host = fakeHost({ 'POST /api/locks': () => json(status, { error: 'x' }) });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
    const error = await ws.writeText('a.md', 'x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(kind);
    expect((error as Error).message).toBe(message);
    if (edit === 'locked') expect(await ws.beginEdit('a.md')).toBe('locked');
    else await expect(ws.beginEdit('a.md')).rejects.toThrow(message);
    expect(ws.locks.size).toBe(0);
    expect(ws.renewTimer).toBeNull();
  });

  it('renews every minute; a refused renewal makes the next save lock again', async () => {
    let renewStatus = 200;
    const host = fakeHost({
      'POST /api/locks': () => json(200, { ok: true }),
      'POST /api/locks/renew': () => json(renewStatus, renewStatus === 200 ? { ok: true } : { error: '编辑锁已过期' }),
      'POST /api/locks/release': () => json(200, { ok: true }),
      'PUT /api/text': () => json(200, { mtime: 1, size: 1 }),
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
    expect(await ws.beginEdit('a.md')).toBe('ok');
    const routes = () => host.calls.map((c) => c.url);
    await vi.advanceTimersByTimeAsync(LOCK_RENEW_MS);
    expect(routes()).toEqual(['/api/locks', '/api/locks/renew']);
    expect(ws.locks.has('a.md')).toBe(true);
    renewStatus = 409;
    await vi.advanceTimersByTimeAsync(LOCK_RENEW_MS);
    expect(ws.locks.has('a.md')).toBe(false);
    await ws.writeText('a.md', 'x');
    expect(routes().slice(-2)).toEqual(['/api/locks', '/api/text']);
    // Release: sent once, and the timer stops with the last lock.
    ws.endEdit('a.md');
    ws.endEdit('a.md');
    expect(routes().filter((u) => u === '/api/locks/release')).toHaveLength(1);
    expect(ws.renewTimer).toBeNull();
  });

  it('a 401 renewal keeps the lock; dispose sends nothing and stops renewing', async () => {
    const host = fakeHost({
      'POST /api/locks': () => json(200, { ok: true }),
      'POST /api/locks/renew': () => json(401, {}),
    });
    const ws = new RemoteWorkspace({ fetch: host.fetch, config: () => writer });
    await ws.beginEdit('a.md');
    await vi.advanceTimersByTimeAsync(LOCK_RENEW_MS);
    expect(ws.locks.has('a.md')).toBe(true);
    const sent = host.calls.length;
    ws.dispose();
    await vi.advanceTimersByTimeAsync(LOCK_RENEW_MS * 3);
    expect(host.calls.length).toBe(sent);
    expect(ws.locks.size).toBe(0);
  });
});

describe('texts', () => {
  it('keeps the host-facing Chinese texts', () => {
    expect(LAN_TEXTS.authExpired.zh).toBe('连接已失效，请重新扫码');
    expect(LAN_TEXTS.conflictSaved.zh).toBe('主机已修改这篇笔记，已保存为冲突副本：');
    expect(LAN_TEXTS.lockedReadOnly.zh).toBe('另一台设备正在编辑这篇笔记；当前只能阅读。');
    for (const [key, pair] of Object.entries(LAN_TEXTS)) {
      expect(pair.zh, key).not.toBe('');
      expect(pair.en, key).not.toBe('');
    }
  });
});
