import { describe, expect, it, vi } from 'vitest';

import { classifyHost, netTarget, PluginNetwork, setPublicStandIns, urlPatternMatches, withdrawOnly } from './network';
import { decodeStartupFlags } from '../../platform/decode';
import { askNetworkConsent, netConsentParagraphs, type NetConsentRequest } from './network-dialog';
import { MemoryKv } from './testing';

type Call = [string, Record<string, unknown>];

/** A native side that records its calls and answers requests with `answer`. */
function fakeNative(answer: unknown = { status: 200, headers: { 'content-type': 'text/plain' }, body: 'ok' }) {
  const calls: Call[] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    return cmd === 'plugin_http_request' ? answer : null;
  });
  const named = (cmd: string) => calls.filter(([name]) => name === cmd).map(([, args]) => args);
  return { invoke, calls, named };
}

function setup(options: { answer?: unknown; consent?: boolean[]; kv?: MemoryKv } = {}) {
  const native = fakeNative(options.answer);
  const kv = options.kv ?? new MemoryKv();
  const answers = [...(options.consent ?? [])];
  const asked: NetConsentRequest[] = [];
  const consent = vi.fn(async (request: NetConsentRequest) => {
    asked.push(request);
    return answers.shift() ?? false;
  });
  const warn = vi.fn();
  const network = new PluginNetwork({ kv, invoke: native.invoke, consent, warn });
  return { network, kv, asked, warn, ...native };
}

const API = ['https://api.example.com/*'];

describe('URL patterns', () => {
  it.each([
    ['https://api.example.com/*', 'https://api.example.com/v1/x', true],
    ['https://api.example.com/*', 'https://api.example.com.evil.net/', false],
    ['https://*.example.com/*', 'https://a.b.example.com/p', true],
    ['https://*.example.com/*', 'https://example.com/p', false],
    ['https://api.example.com/v1', 'https://api.example.com/v1', true],
    ['https://api.example.com/v1', 'https://api.example.com/v1/', false],
    ['*', 'anything at all', true],
    ['http://a/*x*/b', 'http://a/x/b', true],
    // A middle piece may not reach into the last piece.
    ['http://a/*/x*/x', 'http://a/b/x', false],
    // First and last piece may not overlap.
    ['ab*ba', 'aba', false],
    ['a**b', 'ab', true],
  ])('%s against %s', (pattern, url, expected) => {
    expect(urlPatternMatches(pattern, url)).toBe(expected);
  });

  it.each([
    ['localhost', 'private'],
    ['x.localhost', 'private'],
    ['printer.local', 'private'],
    ['db.internal', 'private'],
    ['10.1.2.3', 'private'],
    ['172.31.0.1', 'private'],
    ['172.32.0.1', 'public'],
    ['192.168.1.1', 'private'],
    ['169.254.169.254', 'metadata'],
    ['fd00:ec2::254', 'metadata'],
    ['::1', 'private'],
    ['fe80::1', 'private'],
    ['fc12::1', 'private'],
    ['2001:db8::1', 'public'],
    ['::ffff:c0a8:101', 'private'],
    ['example.com', 'public'],
  ])('host %s is %s', (host, expected) => {
    expect(classifyHost(host)).toBe(expected);
  });

  it('takes the test program\'s stand-in public hosts (loopback only) as public, as the native guard does', async () => {
    const flags = decodeStartupFlags({ publicHosts: '127.0.0.77, 10.0.0.1,bad,127.1.2.3' });
    expect(flags.publicHosts).toEqual(['127.0.0.77', '127.1.2.3']);
    setPublicStandIns(flags.publicHosts!);
    try {
      expect([classifyHost('127.0.0.77'), classifyHost('127.0.0.78'), classifyHost('10.0.0.1')]).toEqual(['public', 'private', 'private']);
      // a harmless read of the stand-in host goes out without a question
      const { network, asked, named } = setup();
      await network.request('p', ['http://127.0.0.77:*/*'], 'http://127.0.0.77:8080/a');
      expect(asked).toEqual([]);
      expect(named('plugin_http_request')).toHaveLength(1);
    } finally {
      setPublicStandIns([]);
    }
    expect(classifyHost('127.0.0.77')).toBe('private');
  });

  it('takes the real host of a URL with user information, IPv4 in any notation, and the port when given', () => {
    expect(netTarget('http://user:pw@192.168.0.5:8080/x')).toMatchObject({ host: '192.168.0.5', label: '192.168.0.5:8080' });
    expect(netTarget('http://0xC0A80001/').host).toBe('192.168.0.1');
    expect(netTarget('http://[::1]:5/').label).toBe('::1:5');
    expect(() => netTarget('not a url')).toThrow(/^URL 无效: /);
  });
});

describe('guarded requests in the desktop program', () => {
  it('refuses an undeclared host, a foreign scheme and the metadata address before anything is sent', async () => {
    const { network, calls } = setup();
    await expect(network.request('p', API, 'https://other.example.com:8443/x')).rejects.toThrow(
      '插件未声明访问 other.example.com:8443 的权限（检查 manifest.network）',
    );
    await expect(network.request('p', ['*'], 'http://169.254.169.254/latest')).rejects.toThrow('拒绝访问云元数据地址 169.254.169.254');
    await expect(network.request('p', ['*'], 'ftp://example.com/x')).rejects.toThrow('不支持的协议: ftp');
    expect(calls).toEqual([]);
  });

  it('sends a harmless public read without asking; a POST asks once and is remembered', async () => {
    const { network, asked, named, kv } = setup({ consent: [true] });
    const response = await network.request('p', API, 'https://api.example.com/v1', { headers: { 'X-Key': 'k' } });
    expect(response).toEqual({ status: 200, headers: { 'content-type': 'text/plain' }, body: 'ok' });
    expect(asked).toEqual([]);
    expect(named('plugin_http_request')[0]).toEqual({
      pluginId: 'p', url: 'https://api.example.com/v1', method: 'GET', headers: { 'X-Key': 'k' }, binary: false,
    });

    await network.request('p', API, 'https://api.example.com/v1', { method: 'post', body: '{}' });
    await network.request('p', API, 'https://api.example.com/v2', { method: 'PUT', body: '{}' });
    expect(asked).toEqual([{ pluginId: 'p', label: 'api.example.com', wildcard: true }]);
    expect(kv.data.get('plugin-net-allow:p')).toEqual(API);
    expect(named('plugin_net_grant')).toEqual([{ pluginId: 'p', patterns: API }]);
    expect(named('plugin_http_request').map((args) => [args.method, args.body])).toEqual([
      ['GET', undefined], ['POST', '{}'], ['PUT', '{}'],
    ]);
  });

  it('a refusal sends nothing, stores nothing and asks again next time', async () => {
    const { network, asked, named, kv } = setup({ consent: [false, false] });
    for (let i = 0; i < 2; i++) {
      await expect(network.request('p', API, 'https://api.example.com/x', { method: 'DELETE' })).rejects.toThrow(
        '用户拒绝了访问 api.example.com 的请求',
      );
    }
    expect(asked).toHaveLength(2);
    expect(named('plugin_http_request')).toEqual([]);
    expect(kv.data.has('plugin-net-allow:p')).toBe(false);
  });

  it.each([
    ['a private address', 'http://192.168.1.20/status', ['http://192.168.1.20/*']],
    ['a .local name', 'http://printer.local/', ['http://printer.local/*']],
    ['a private host behind user information', 'http://example.com@10.0.0.1/', ['http://*']],
  ])('a GET to %s needs a grant', async (_, url, patterns) => {
    const { network, asked } = setup({ consent: [true] });
    await network.request('p', patterns, url);
    expect(asked).toHaveLength(1);
  });

  it('needs no grant for the account service', async () => {
    const { network, asked } = setup();
    await network.request('p', ['https://*'], 'https://api.dilmo.app/v1', { method: 'POST', body: 'x' });
    expect(asked).toEqual([]);
  });

  it('after a restart a stored grant is pushed once per page load and no one is asked', async () => {
    const kv = new MemoryKv();
    kv.data.set('plugin-net-allow:p', API);
    const { network, asked, named } = setup({ kv });
    await network.declare('p', API);
    await network.request('p', API, 'https://api.example.com/a', { method: 'POST', body: '1' });
    await network.request('p', API, 'https://api.example.com/b', { method: 'POST', body: '2' });
    expect(asked).toEqual([]);
    expect(named('plugin_net_declare')).toEqual([{ pluginId: 'p', patterns: API }]);
    expect(named('plugin_net_grant')).toEqual([{ pluginId: 'p', patterns: API }]);
    // A stop drops the native entry: the next start pushes again.
    await network.revoke('p');
    await network.declare('p', API);
    await network.request('p', API, 'https://api.example.com/c', { method: 'POST', body: '3' });
    expect(named('plugin_net_revoke')).toEqual([{ pluginId: 'p' }]);
    expect(named('plugin_net_grant')).toHaveLength(2);
  });

  it('asks once for requests made at the same time', async () => {
    const { network, asked, named } = setup({ consent: [true] });
    await Promise.all([1, 2, 3].map((n) => network.request('p', API, `https://api.example.com/${n}`, { method: 'POST', body: '' })));
    expect(asked).toHaveLength(1);
    expect(named('plugin_http_request')).toHaveLength(3);
  });

  it('decodes a binary answer into bytes and leaves the text body empty', async () => {
    const { network, named } = setup({ answer: { status: 200, headers: {}, body: btoa('\x00\x01\xff') } });
    const response = await network.request('p', API, 'https://api.example.com/f', { responseType: 'bytes' });
    expect(named('plugin_http_request')[0]!.binary).toBe(true);
    expect(response.body).toBe('');
    expect([...response.bytes!]).toEqual([0, 1, 255]);
  });

  it('rethrows the native refusal text and keeps byte bodies only when they are text', async () => {
    const { network, invoke } = setup();
    invoke.mockRejectedValueOnce('响应超过 10MB（12582912 字节），已拒绝');
    await expect(network.request('p', API, 'https://api.example.com/big')).rejects.toBe('响应超过 10MB（12582912 字节），已拒绝');
    await expect(network.request('p', API, 'https://api.example.com/x', { method: 'POST', body: new Uint8Array([0xff]) })).rejects.toThrow(
      '请求体必须是 UTF-8 文本',
    );
  });

  it('logs a failed declaration and declares nothing for an empty list', async () => {
    const { network, invoke, warn } = setup();
    await network.declare('p', []);
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockRejectedValueOnce('boom');
    await network.declare('p', API);
    expect(warn).toHaveBeenCalledWith('[plugin-http] 声明登记失败', 'boom');
  });

  it('set replaces the grants without duplicates; an empty list removes the key', async () => {
    const { network, kv, named } = setup();
    await network.set('p', ['a', 'a', 'b']);
    expect(await network.list('p')).toEqual(['a', 'b']);
    await network.set('p', []);
    expect(kv.data.has('plugin-net-allow:p')).toBe(false);
    expect(named('plugin_net_grant')).toEqual([{ pluginId: 'p', patterns: ['a', 'b'] }, { pluginId: 'p', patterns: [] }]);
    await expect(network.set(undefined as unknown as string, ['a'])).rejects.toThrow('插件 id 无效');
    expect([...kv.data.keys()]).toEqual([]);
  });

  it('the page-wide grant list can only withdraw: a pattern never granted is not added', async () => {
    const { network, named } = setup({ consent: [true] });
    await network.request('p', API, 'https://api.example.com/v1', { method: 'POST', body: 'x' });
    expect(await network.list('p')).toEqual(API);
    await withdrawOnly(network, 'p', ['https://*', ...API]);
    expect(await network.list('p')).toEqual(API);
    await withdrawOnly(network, 'other', ['https://*']);
    expect(await network.list('other')).toEqual([]);
    await withdrawOnly(network, 'p', []);
    expect(await network.list('p')).toEqual([]);
    expect(named('plugin_net_grant').flatMap((a) => a.patterns as string[])).not.toContain('https://*');
  });
});

describe('outside the desktop program', () => {
  it('checks the declaration only and uses the page fetch', async () => {
    const fetch = vi.fn(async () => new Response(new Uint8Array([7, 8]), { status: 201, headers: { 'X-Thing': 'v' } }));
    const consent = vi.fn();
    const network = new PluginNetwork({ kv: new MemoryKv(), invoke: null, consent, fetch });
    await expect(network.request('p', API, 'https://elsewhere.org/')).rejects.toThrow('插件未声明访问 elsewhere.org 的权限');
    const response = await network.request('p', ['http://192.168.1.2/*'], 'http://192.168.1.2/x', {
      method: 'POST', body: 'b', responseType: 'bytes',
    });
    expect(consent).not.toHaveBeenCalled();
    expect(fetch).toHaveBeenCalledWith('http://192.168.1.2/x', { method: 'POST', body: 'b' });
    expect(response.status).toBe(201);
    expect(response.headers['x-thing']).toBe('v');
    expect([...response.bytes!]).toEqual([7, 8]);
  });
});

describe('the consent dialog', () => {
  it('names the plugin and address, adds the wildcard note, and answers the button pressed', async () => {
    expect(netConsentParagraphs({ pluginId: 'my.plugin', label: 'h:81', wildcard: true })).toEqual([
      'The plugin “my.plugin” wants to access h:81.',
      'Allowing lets it send requests to this address.',
      '(Its declaration contains a wildcard, so other addresses matching the same pattern may also be allowed.)',
    ]);
    const answer = askNetworkConsent({ pluginId: 'my.plugin', label: 'h', wildcard: false });
    const dialog = document.querySelector('.modal')!;
    expect(dialog.querySelector('.modal-title')!.textContent).toBe('Plugin network access');
    expect([...dialog.querySelectorAll('.plugin-net-consent p')].map((p) => p.textContent)).toEqual([
      'The plugin “my.plugin” wants to access h.',
      'Allowing lets it send requests to this address.',
    ]);
    const allow = dialog.querySelector<HTMLButtonElement>('.modal-button.is-primary')!;
    expect(allow.textContent).toBe('Allow');
    allow.click();
    expect(await answer).toBe(true);
  });
});
