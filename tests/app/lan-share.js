// The LAN share commands through the real command channel (the test build takes the share's
// address from VELK_TEST_LAN_ADDRESS, a loopback address).
const ipc = window.__VELK_IPC__;

test('not running: the plain status, and the commands that need a share refuse', async () => {
  const status = await ipc.invoke('lan_share_status', {});
  equal([status.running, status.url, status.port, status.readOnly, status.devices],
    [false, null, null, true, []], 'status');
  equal(await rejection(ipc.invoke('lan_share_regenerate_token', {})), '局域网共享未开启', 'regenerate');
  equal(await rejection(ipc.invoke('lan_share_pair_decision', { requestId: 'x', allow: true })),
    '局域网共享未开启', 'decision');
  equal(await ipc.invoke('lan_share_stop', {}), null, 'stop');
  equal(await rejection(ipc.invoke('lan_share_start', { root: '/no/such/folder' })),
    '工作区不存在：/no/such/folder', 'missing folder');
});

test('start, status, a new token, and stop with its event', async () => {
  const root = await ipc.invoke('temp_file_dir');
  const stopped = [];
  await ipc.invoke('plugin:event|listen', { event: 'velk:lan-share-stopped' });
  const un = ipc.listen('velk:lan-share-stopped', (m) => stopped.push(m.payload));
  const started = await ipc.invoke('lan_share_start', { root });
  ok(started.running === true, 'running');
  ok(started.url.startsWith(`http://127.0.0.94:${started.port}/pair#t=`), started.url);
  ok(started.qrSvg.startsWith('<svg'), 'qr');
  const renewed = await ipc.invoke('lan_share_regenerate_token', {});
  ok(renewed.url !== started.url, 'a new pairing address');
  equal(await ipc.invoke('lan_share_status', {}), renewed, 'status is the renewed one');
  equal(await ipc.invoke('lan_share_stop', {}), null, 'stop');
  for (let i = 0; i < 100 && stopped.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  equal(stopped, [null], 'stopped event');
  equal((await ipc.invoke('lan_share_status', {})).running, false, 'not running after stop');
  if (typeof un === 'function') un();
});
