// Network grants of plugins against the real native policy and a loopback server
// (plugin-net-grants.server.mjs): a POST is refused until the user allowed it in the consent
// dialog, allowed after, and refused again once withdrawn through the page's grant list
// (`window.__velkPluginNet`), which can only withdraw.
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

  // The page-wide list cannot grant: plugin code reaches it too.
  await net.set(plugin, [pattern]);
  equal(await net.list(plugin), [], 'nothing granted through the list');
  equal(await rejection(request('POST', '/echo', 'hi')), `用户未授权插件访问 ${label}`, 'still refused');

  // A plugin's request asks the user; allowing stores and pushes the grant.
  const { context, dispose } = window.plugins.sdkHost.createPluginContext({ id: plugin, name: 'Net test', version: '1.0.0', permissions: ['http'], network: [pattern] });
  const viaPlugin = context.http.request(origin + '/echo', { method: 'POST', body: 'first' });
  await until(() => document.querySelector('.plugin-net-consent'), 5000);
  const buttons = [...document.querySelectorAll('.modal-button')];
  buttons[buttons.length - 1].click();
  equal((await viaPlugin).status, 200, 'the request the user allowed');
  equal(await net.list(plugin), [pattern], 'stored once');
  const answer = await request('POST', '/echo', 'hi');
  equal(answer.status, 200);
  equal(JSON.parse(answer.body), { method: 'POST', body: 'hi' });
  equal(answer.headers['x-echo'], 'Yes');
  equal(await echoed(), 2);

  await net.set(plugin, []);
  equal(await net.list(plugin), []);
  equal(await rejection(request('PUT', '/echo', 'again')), `用户未授权插件访问 ${label}`, 'withdrawn');
  equal(await echoed(), 2);
  await dispose();
  await ipc.invoke('plugin_net_revoke', { pluginId: plugin });
});
