// External tools through the real command table: the signed catalogue from a loopback
// host, the download of a release, and a tool process streaming to a channel.
const ipc = window.__VELK_IPC__;
const plugin = 'app-test';
const decode = (text) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
const encode = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

function spawnWithEvents(args) {
  const events = [];
  const channel = ipc.channel((event) => events.push(event));
  const exited = () => events.find((e) => e.kind === 'exit');
  const output = (stream) => events.filter((e) => e.kind === 'data' && e.stream === stream).map((e) => decode(e.data)).join('');
  const handle = ipc.invoke('tool_spawn', { pluginId: plugin, toolId: 'fake', args, env: {}, onEvent: `__CHANNEL__:${channel}` });
  return { handle, events, exited, output, close: () => ipc.closeChannel(channel) };
}

test('the verified remote catalogue replaces the snapshot and a granted tool is downloaded', async () => {
  const listed = await ipc.invoke('tool_list', { pluginId: plugin });
  equal(listed, [{ id: 'fake', name: 'Fake', version: '1.0.0', risk: 'execute', available: true, downloaded: false, source: 'bundled' }]);
  equal(await rejection(ipc.invoke('tool_get', { pluginId: plugin, toolId: 'fake' })), 'tool_not_declared: fake', 'undeclared');
  await ipc.invoke('tool_declare', { pluginId: plugin, tools: ['fake'] });
  equal(await rejection(ipc.invoke('tool_get', { pluginId: plugin, toolId: 'fake' })), 'tool_denied: fake', 'not granted');
  await ipc.invoke('tool_grant', { pluginId: plugin, tools: ['fake'] });
  equal(await ipc.invoke('tool_get', { pluginId: plugin, toolId: 'fake' }), { id: 'fake', version: '1.0.0', source: 'bundled' });
  equal((await ipc.invoke('tool_list', { pluginId: plugin }))[0].downloaded, true, 'downloaded');
  equal(await ipc.invoke('tool_policy', { pluginId: plugin }), { declared: ['fake'], granted: ['fake'], choices: {} });
});

test('a tool process takes ordered writes and streams its output before its exit', async () => {
  const run = spawnWithEvents(['cat']);
  const handle = await run.handle;
  ok(Number.isInteger(handle) && handle >= 1, `handle ${handle}`);
  const writes = ['one ', 'two ', 'three'].map((text) => ipc.invoke('tool_write', { pluginId: plugin, handleId: handle, data: encode(text) }));
  await ipc.invoke('tool_end', { pluginId: plugin, handleId: handle });
  await Promise.all(writes);
  await until(run.exited, 10000);
  equal(run.output('stdout'), 'one two three', 'output');
  equal(run.events.at(-1), { kind: 'exit', handleId: handle, code: 0, signal: null, reason: 'exit' });
  run.events.filter((e) => e.kind === 'data').forEach((e, i) => equal(e.sequence, i, 'sequence'));
  run.close();

  const env = spawnWithEvents(['env']);
  await env.handle;
  await until(env.exited, 10000);
  equal(env.output('stdout'), plugin + '\n', 'plugin id');
  env.close();
});

test('a closed input refuses writes, a kill keeps its first reason and a revoke ends the plugin\'s processes', async () => {
  const first = spawnWithEvents(['sleep']);
  const handle = await first.handle;
  await ipc.invoke('tool_end', { pluginId: plugin, handleId: handle });
  equal(await rejection(ipc.invoke('tool_write', { pluginId: plugin, handleId: handle, data: encode('late') })), 'invalid_request: stdin 已关闭');
  equal(await rejection(ipc.invoke('tool_write', { pluginId: 'other', handleId: handle, data: encode('x') })), 'tool_denied: 进程不属于该插件');
  await ipc.invoke('tool_kill', { pluginId: plugin, handleId: handle, reason: 'timeout' });
  await ipc.invoke('tool_kill', { pluginId: plugin, handleId: handle, reason: 'killed' });
  await until(first.exited, 10000);
  equal(first.exited().reason, 'timeout', 'reason');
  equal(first.exited().signal, '9', 'signal');
  first.close();

  const second = spawnWithEvents(['sleep']);
  await second.handle;
  await ipc.invoke('tool_revoke', { pluginId: plugin });
  await until(second.exited, 10000);
  equal(second.exited().reason, 'killed', 'revoked');
  equal(await ipc.invoke('tool_policy', { pluginId: plugin }), { declared: [], granted: [], choices: {} });
  second.close();
});
