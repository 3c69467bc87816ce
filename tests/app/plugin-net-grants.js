// Network grants of plugins through the page's global (`window.__velkPluginNet`) against the
// real native policy and a loopback server (plugin-net-grants.server.mjs): a POST is refused
// until the grant is stored and pushed, allowed after, and refused again once withdrawn.
const ipc = window.__VELK_IPC__;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;
const label = origin.replace('http://', '');
const plugin = 'app-test.net';
const pattern = `${origin}/*`;
const request = (method, path, body) =>
  ipc.invoke('plugin_http_request', { pluginId: plugin, url: origin + path, method, ...(body === undefined ? {} : { body }), binary: false });
const echoed = async () => JSON.parse((await request('GET', '/count')).body).echoed;

test('a POST is refused before the grant, allowed once the page stored and pushed it, refused after withdrawal', async () => {
  await until(() => window.__velkPluginNet, 20000);
  const net = window.__velkPluginNet;
  await ipc.invoke('plugin_net_declare', { pluginId: plugin, patterns: [pattern] });
  equal(await rejection(request('POST', '/echo', 'hi')), `用户未授权插件访问 ${label}`, 'before the grant');
  equal(await echoed(), 0, 'a harmless read needs no grant and nothing reached the server');

  await net.set(plugin, [pattern, pattern]);
  equal(await net.list(plugin), [pattern], 'stored once');
  const answer = await request('POST', '/echo', 'hi');
  equal(answer.status, 200);
  equal(JSON.parse(answer.body), { method: 'POST', body: 'hi' });
  equal(answer.headers['x-echo'], 'Yes');
  equal(await echoed(), 1);

  await net.set(plugin, []);
  equal(await net.list(plugin), []);
  equal(await rejection(request('PUT', '/echo', 'again')), `用户未授权插件访问 ${label}`, 'withdrawn');
  equal(await echoed(), 1);
  await ipc.invoke('plugin_net_revoke', { pluginId: plugin });
});
