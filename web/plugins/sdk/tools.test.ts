import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ToolProbe, ToolSource } from '../../platform/decode-plugins';
import type { ToolRequester } from './contract';
import { askToolConsent, toolConsentButtons, toolConsentParagraphs } from './tools-dialog';
import { MemoryKv } from './testing';
import { PluginTools } from './tools';
import { ToolProcessHandle } from './tools-process';

const b64 = (text: string) => btoa(text);
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const data = (stream: 'stdout' | 'stderr', chunk: string, sequence: number) => ({ kind: 'data', handleId: 1, stream, data: b64(chunk), sequence });
const exit = (reason = 'exit', code: number | null = 0, signal: string | null = null) => ({ kind: 'exit', handleId: 1, code, signal, reason });

const PROBE: ToolProbe = {
  id: 'nvim', name: 'Neovim', version: '0.10.0', risk: 'execute', size: 12_845_056,
  system: { path: '/usr/bin/nvim', version: '0.9.5' }, selected: 'system', downloadable: true, reason: '',
};
const NO_DOWNLOAD = { downloadable: false, reason: 'Neovim 0.10.0 的下载版还没有公布校验值，暂不能下载' };

/** A native side that records its calls; `tool_spawn` hands out channels the test can send on. */
function setup(options: { consent?: (ToolSource | null)[]; probe?: ToolProbe; kv?: MemoryKv } = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const channels: ((message: unknown) => void)[] = [];
  const closed: number[] = [];
  let nextHandle = 1;
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    tool_list: () => [
      { id: 'nvim', name: 'Neovim', version: '0.10.0', risk: 'execute', available: true, downloaded: false, source: 'bundled' },
      { id: 'pandoc', name: 'Pandoc', version: '3', risk: 'read', available: true, downloaded: false, source: 'bundled' },
    ],
    tool_probe: () => options.probe ?? PROBE,
    tool_get: (args) => ({ id: args.toolId, version: '0.10.0', source: 'bundled' }),
    tool_spawn: () => nextHandle++,
  };
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    return answers[cmd]?.(args) ?? null;
  });
  const kv = options.kv ?? new MemoryKv();
  const consentAnswers = [...(options.consent ?? [])];
  const consent = vi.fn(async () => consentAnswers.shift() ?? null);
  const toast = vi.fn();
  const warn = vi.fn();
  const tools = new PluginTools({
    invoke,
    kv,
    consent,
    toast,
    warn,
    channel: (handler) => {
      const index = channels.push(handler) - 1;
      return { ref: `channel-${index}`, close: () => closed.push(index) };
    },
  });
  const named = (cmd: string) => calls.filter(([name]) => name === cmd).map(([, args]) => args);
  const controller = new AbortController();
  const requester: ToolRequester = { pluginId: 'p', pluginName: 'P', declared: ['nvim'], signal: controller.signal };
  return { tools, invoke, calls, named, kv, consent, toast, warn, channels, closed, controller, api: tools.forPlugin(requester) };
}

describe('consent and stored grants', () => {
  it('asks once, stores the grant and the chosen copy, and pushes both before getting the tool', async () => {
    const { api, named, kv, consent, toast } = setup({ consent: ['bundled'] });
    const handle = await api.get('nvim');
    expect(handle).toMatchObject({ id: 'nvim', version: '0.10.0', source: 'bundled' });
    expect(kv.data.get('plugin-tool-grant:p')).toEqual(['nvim']);
    expect(kv.data.get('plugin-tool-choice:p')).toEqual({ nvim: 'bundled' });
    expect(named('tool_grant')).toEqual([{ pluginId: 'p', tools: ['nvim'] }]);
    expect(named('tool_set_source')).toEqual([{ pluginId: 'p', toolId: 'nvim', source: 'bundled' }]);
    expect(toast).toHaveBeenCalledWith(expect.stringContaining('Neovim (~12.3 MB)'), 8000);

    await api.get('nvim');
    expect(consent).toHaveBeenCalledTimes(1);
    expect(named('tool_probe')).toHaveLength(1);
    expect(named('tool_grant')).toHaveLength(2);
    expect(named('tool_get')).toHaveLength(2);
  });

  it.each([
    ['an undeclared tool', 'pandoc', [], undefined, 'tool_not_declared', 'tool_not_declared: pandoc'],
    ['a cancelled dialog', 'nvim', [null], undefined, 'tool_denied', 'tool_denied: 用户取消'],
    ['the system copy without one', 'nvim', ['system'], { ...PROBE, system: null }, 'tool_unavailable', 'tool_unavailable: 系统版本不可用'],
    ['a probe for another tool', 'nvim', ['bundled'], { ...PROBE, id: 'other' }, 'tool_not_declared', 'tool_not_declared: 目录返回了错误的工具'],
    ['a tool with neither a system copy nor a download', 'nvim', ['bundled'], { ...PROBE, system: null, ...NO_DOWNLOAD }, 'tool_unavailable', `tool_unavailable: ${NO_DOWNLOAD.reason}`],
    ['a download that could not be verified', 'nvim', ['bundled'], { ...PROBE, ...NO_DOWNLOAD }, 'tool_unavailable', `tool_unavailable: ${NO_DOWNLOAD.reason}`],
  ] as const)('refuses %s and stores nothing', async (_, id, consent, probe, code, message) => {
    const { api, kv, named } = setup({ consent: [...consent], probe });
    await expect(api.get(id)).rejects.toMatchObject({ code, message });
    expect(kv.data.size).toBe(0);
    expect(named('tool_get')).toEqual([]);
  });

  it('a system choice shows no download notice', async () => {
    const { api, kv, toast } = setup({ consent: ['system'] });
    await api.get('nvim');
    expect(kv.data.get('plugin-tool-choice:p')).toEqual({ nvim: 'system' });
    expect(toast).not.toHaveBeenCalled();
  });

  it('a native error keeps its text and carries its code', async () => {
    const { api, invoke } = setup({ consent: ['bundled'] });
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === 'tool_probe') return PROBE;
      if (cmd === 'tool_get') throw 'tool_download_failed: sha256 不匹配';
      if (cmd === 'tool_list') throw 'something odd';
      return null;
    });
    await expect(api.get('nvim')).rejects.toMatchObject({ code: 'tool_download_failed', message: 'tool_download_failed: sha256 不匹配' });
    await expect(api.list()).rejects.toMatchObject({ code: 'tool_failed', message: 'something odd' });
  });

  it('lists only the tools of the manifest', async () => {
    const { api } = setup();
    expect((await api.list()).map((tool) => tool.id)).toEqual(['nvim']);
  });

  it('a starting plugin declares its tools and gets back the stored grants still declared; a stop revokes', async () => {
    const kv = new MemoryKv();
    kv.data.set('plugin-tool-grant:p', ['nvim', 'gone']);
    kv.data.set('plugin-tool-choice:p', { nvim: 'system', gone: 'bundled' });
    const { tools, calls, invoke, warn } = setup({ kv });
    await tools.declare('p', ['nvim', 'pandoc']);
    await tools.revoke('p');
    expect(calls).toEqual([
      ['tool_declare', { pluginId: 'p', tools: ['nvim', 'pandoc'] }],
      ['tool_grant', { pluginId: 'p', tools: ['nvim'] }],
      ['tool_set_source', { pluginId: 'p', toolId: 'nvim', source: 'system' }],
      ['tool_revoke', { pluginId: 'p' }],
    ]);
    invoke.mockRejectedValue('boom');
    await tools.declare('p', ['nvim']);
    await tools.revoke('p');
    expect(warn.mock.calls.map(([tag]) => tag)).toEqual(['[tools] declare', '[tools] revoke']);
  });

  it('withdrawing the grants deletes both keys and revokes the native policy', async () => {
    const kv = new MemoryKv();
    kv.data.set('plugin-tool-grant:p', ['nvim']);
    kv.data.set('plugin-tool-choice:p', { nvim: 'bundled' });
    kv.data.set('plugin-tool-grant:q', ['nvim']);
    const { tools, named, api, consent } = setup({ kv, consent: [null] });
    await tools.revokeGrants('p');
    expect([...kv.data.keys()]).toEqual(['plugin-tool-grant:q']);
    expect(named('tool_revoke')).toEqual([{ pluginId: 'p' }]);
    await expect(api.get('nvim')).rejects.toMatchObject({ code: 'tool_denied' });
    expect(consent).toHaveBeenCalledTimes(1);
  });
});

describe('processes', () => {
  async function spawned(args: string[] = ['x']) {
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    const process = await handle.spawn(args, { cwd: '/tmp', env: { NVIM_APPNAME: 'a' } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    const send = (message: unknown) => context.channels.at(-1)!(message);
    return { ...context, handle, process, send };
  }

  it('spawns with the channel and delivers chunks in sequence order even when they arrive out of order', async () => {
    const { process, send, named } = await spawned();
    expect(named('tool_spawn')).toEqual([
      { pluginId: 'p', toolId: 'nvim', args: ['x'], cwd: '/tmp', env: { NVIM_APPNAME: 'a' }, onEvent: 'channel-0' },
    ]);
    send(data('stdout', 'b', 1));
    send(data('stdout', 'a', 0));
    send(data('stderr', 'E', 0));
    send(data('stdout', 'd', 3));
    expect(process.stats()).toMatchObject({ bytesOut: 4, queuedBytes: 4, deliveredChunks: 0 });
    const got: [string, number][] = [];
    process.onData((chunk, { sequence }) => got.push([text(chunk), sequence]));
    send(data('stdout', 'c', 2));
    expect(got).toEqual([['a', 0], ['b', 1], ['c', 2], ['d', 3]]);
    // A repeated sequence number is not delivered twice.
    send(data('stdout', 'c', 2));
    expect(got).toHaveLength(4);
    expect(process.stats()).toEqual({ bytesIn: 0, bytesOut: 5, queuedBytes: 1, deliveredChunks: 4, droppedChunks: 0 });
  });

  it('flushes queues at exit, counts chunks nobody took as dropped, and calls late exit callbacks at once', async () => {
    const { process, send, closed } = await spawned();
    const stderr: string[] = [];
    process.onStderr((chunk) => stderr.push(text(chunk)));
    send(data('stdout', 'lost', 0));
    send(data('stdout', 'lost too', 2));
    send(data('stderr', 'warn', 0));
    const exits: unknown[] = [];
    process.onExit((...args) => exits.push(args));
    send(exit('killed', null, '9'));
    expect(stderr).toEqual(['warn']);
    expect(exits).toEqual([[null, '9', { code: null, signal: '9', reason: 'killed' }]]);
    expect(process.stats()).toMatchObject({ queuedBytes: 0, deliveredChunks: 1, droppedChunks: 2 });
    expect(closed).toEqual([0]);
    const late = vi.fn();
    process.onExit(late);
    expect(late).toHaveBeenCalledWith(null, '9', { code: null, signal: '9', reason: 'killed' });
  });

  it('sends writes in call order without waiting, ends after them, and counts the bytes written', async () => {
    const { process, invoke } = await spawned();
    const release: (() => void)[] = [];
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === 'tool_write') await new Promise<void>((resolve) => release.push(resolve));
      return null;
    });
    const writes = [process.write('one'), process.write(new Uint8Array([1, 2])), process.end()];
    await vi.waitFor(() => expect(release).toHaveLength(1));
    release.shift()!();
    await vi.waitFor(() => expect(release).toHaveLength(1));
    release.shift()!();
    await Promise.all(writes);
    expect(invoke.mock.calls.slice(-3).map(([cmd, args]) => [cmd, (args as { data?: string }).data])).toEqual([
      ['tool_write', b64('one')], ['tool_write', b64('\x01\x02')], ['tool_end', undefined],
    ]);
    expect(process.stats().bytesIn).toBe(5);
  });

  it('kills a process whose unread output passes 32 MiB, once', async () => {
    const { process, send, named } = await spawned();
    const chunk = 'x'.repeat(6 * 1024 * 1024);
    for (let i = 0; i < 7; i++) send(data('stdout', chunk, i));
    expect(process.stats().queuedBytes).toBeGreaterThan(32 * 1024 * 1024);
    expect(named('tool_kill')).toEqual([{ pluginId: 'p', handleId: 1, reason: 'output_limit' }]);
  });

  it('kill ignores a failure; stopping the plugin kills its processes', async () => {
    const { process, invoke, controller } = await spawned();
    invoke.mockRejectedValueOnce('tool_denied: 进程不属于该插件');
    await expect(process.kill()).resolves.toBeUndefined();
    controller.abort();
    expect(invoke.mock.calls.filter(([cmd]) => cmd === 'tool_kill').map(([, args]) => args)).toEqual([
      { pluginId: 'p', handleId: 1, reason: 'killed' },
      { pluginId: 'p', handleId: 1, reason: 'killed' },
    ]);
  });

  it('refuses arguments that are not texts before spawning', async () => {
    const { handle, named } = await spawned();
    await expect(handle.spawn([1 as unknown as string])).rejects.toMatchObject({ code: 'invalid_request' });
    expect(named('tool_spawn')).toHaveLength(1);
  });

  it('handles events that arrive before the handle id', () => {
    const process = new ToolProcessHandle(3, { write: async () => {}, end: async () => {}, kill: async () => {}, closed: () => {} });
    process.handleEvent({ kind: 'data', stream: 'stdout', data: 'not base64!', sequence: 0 });
    process.handleEvent({ kind: 'data', stream: 'elsewhere', data: b64('x'), sequence: 0 });
    expect(process.stats().bytesOut).toBe(0);
  });
});

describe('one-shot runs', () => {
  afterEach(() => vi.useRealTimers());

  async function running(options: Parameters<import('./tools').ToolHandle['run']>[1] = {}) {
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    const result = handle.run(['go'], options);
    await vi.waitFor(() => expect(context.channels).toHaveLength(1));
    const send = (message: unknown) => context.channels[0]!(message);
    return { ...context, result, send };
  }

  it('writes the input, closes it, collects both streams and passes each chunk on', async () => {
    const onStdout = vi.fn();
    const { result, send, named } = await running({ stdin: 'héllo', onStdout });
    send(data('stdout', 'out-1 ', 0));
    send(data('stderr', 'bad ', 0));
    send(data('stdout', 'out-2', 1));
    send(data('stderr', 'news', 1));
    send(exit('exit', 3));
    const done = await result;
    expect(text(done.stdout)).toBe('out-1 out-2');
    expect(done).toMatchObject({ code: 3, signal: null, stderr: 'bad news' });
    expect(onStdout).toHaveBeenCalledTimes(2);
    await vi.waitFor(() => expect(named('tool_end')).toHaveLength(1));
    expect(named('tool_write')).toEqual([{ pluginId: 'p', handleId: 1, data: btoa(String.fromCharCode(...new TextEncoder().encode('héllo'))) }]);
  });

  it('fails and kills when both streams together pass the output limit', async () => {
    const { result, send, named } = await running({ maxOutputBytes: 10 });
    send(data('stdout', '123456', 0));
    send(data('stderr', '78901', 0));
    await expect(result).rejects.toMatchObject({ code: 'output_limit', message: 'output_limit: 输出超过上限' });
    expect(named('tool_kill')).toEqual([{ pluginId: 'p', handleId: 1, reason: 'output_limit' }]);
  });

  it('fails on an exit the native side reports as over the limit', async () => {
    const { result, send } = await running();
    send(exit('output_limit', null, '9'));
    await expect(result).rejects.toMatchObject({ code: 'output_limit' });
  });

  it.each([
    ['the default', undefined, 120_000],
    ['a long limit cut to the cap', 900_000, 600_000],
  ])('times out after %s and kills with reason timeout', async (_, timeoutMs, cut) => {
    vi.useFakeTimers();
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    const run = handle.run(['go'], { timeoutMs });
    const settled = vi.fn();
    run.catch(settled);
    await vi.advanceTimersByTimeAsync(cut - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(run).rejects.toMatchObject({ code: 'timeout', message: 'timeout: 工具执行超时' });
    expect(context.named('tool_kill')).toEqual([{ pluginId: 'p', handleId: 1, reason: 'timeout' }]);
  });

  it('clears its timer when the process ends', async () => {
    vi.useFakeTimers();
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    const run = handle.run(['go']);
    await vi.advanceTimersByTimeAsync(0);
    context.channels[0]!(exit());
    await run;
    expect(vi.getTimerCount()).toBe(0);
  });

  it('output and exit that come before the spawn answer still reach the run', async () => {
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    context.invoke.mockImplementationOnce(async () => {
      context.channels[0]!(data('stdout', 'fast', 0));
      context.channels[0]!(exit());
      return 1;
    });
    expect(text((await handle.run(['go'])).stdout)).toBe('fast');
  });

  it('a failed spawn fails the run', async () => {
    const context = setup({ consent: ['bundled'] });
    const handle = await context.api.get('nvim');
    context.invoke.mockRejectedValueOnce('tool_unavailable: nvim 的可执行文件不见了，请重新 get()');
    await expect(handle.run(['go'])).rejects.toMatchObject({ code: 'tool_unavailable' });
    expect(context.closed).toEqual([0]);
  });
});

describe('the consent dialog', () => {
  it('shows both copies with the stored choice as the primary button and answers the one pressed', async () => {
    expect(toolConsentParagraphs(PROBE)).toEqual([
      'Neovim 0.10.0',
      'Installed: 0.9.5',
      '/usr/bin/nvim',
      'Download size: 12.3 MB',
      'This tool can run arbitrary commands and read/write your files with your account privileges.',
    ]);
    expect(toolConsentParagraphs({ ...PROBE, system: null, risk: 'read' }).slice(1)).toEqual(['No usable system version found', 'Download size: 12.3 MB']);
    expect(toolConsentButtons({ ...PROBE, system: null }).map((b) => [b.label, b.primary === true])).toEqual([
      ['Download bundled 0.10.0 (12.3 MB)', true],
      ['Cancel', false],
    ]);
    const answer = askToolConsent(PROBE);
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.plugin-tool-consent-modal .modal-button')];
    expect(buttons.map((b) => [b.textContent, b.classList.contains('is-primary')])).toEqual([
      ['Use system 0.9.5', true],
      ['Download bundled 0.10.0 (12.3 MB)', false],
      ['Cancel', false],
    ]);
    expect(document.querySelector('.plugin-tool-consent-modal .modal-title')!.textContent).toBe('Run external tool');
    buttons[1]!.click();
    expect(await answer).toBe('bundled');
  });

  it('offers no download whose checksum is unknown, and says so', () => {
    const probe = { ...PROBE, selected: 'bundled' as const, ...NO_DOWNLOAD };
    expect(toolConsentParagraphs(probe).slice(3, 4)).toEqual([
      'No download available: the catalogue has not published its checksum, so a download could not be verified.',
    ]);
    expect(toolConsentButtons(probe).map((b) => [b.label, b.primary === true])).toEqual([
      ['Use system 0.9.5', true],
      ['Cancel', false],
    ]);
  });
});
