// Outside requests of one purpose cannot hold up another (outside-requests.server.mjs):
// plugin requests to a server that never answers leave images and sign-in answering.
const ipc = window.__VELK_IPC__;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;

test('twenty plugin requests to a server that never answers hold up neither an image nor the sign-in', async () => {
  await ipc.invoke('plugin_net_declare', { pluginId: 'stalled-plugin', patterns: [`${origin}/*`] });
  await ipc.invoke('plugin_net_grant', { pluginId: 'stalled-plugin', patterns: [`${origin}/*`] });
  let settled = 0;
  for (let i = 0; i < 20; i++) {
    ipc.invoke('plugin_http_request', { pluginId: 'stalled-plugin', url: `${origin}/hang/${i}`, method: 'GET' })
      .then(() => settled++, () => settled++);
  }
  const bytes = new Uint8Array(await ipc.invoke('fetch_remote_image', { url: `${origin}/dot.png` }));
  equal([...bytes.slice(0, 4)], [137, 80, 78, 71], 'the image');
  equal(await ipc.invoke('dilmo_auth_status'), { signed_in: false, user: null, expires_at: null, reason: null }, 'the sign-in');
  equal(settled, 0, 'answered while every plugin request still waited for its server');
  await ipc.invoke('plugin_net_revoke', { pluginId: 'stalled-plugin' });
});
