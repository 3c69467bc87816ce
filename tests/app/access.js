// Which framework operations the main window may call, seen from the real page.
const ipc = window.__VELK_IPC__;

test('main is refused operations it does not hold', async () => {
  for (const key of ['plugin:window|set_title', 'plugin:window|show', 'plugin:window|hide',
    'plugin:window|set_position', 'plugin:window|set_size', 'plugin:window|set_focus',
    'plugin:window|set_min_size', 'plugin:window|set_resizable', 'plugin:window|destroy',
    'plugin:window|maximize', 'plugin:opener|open_path', 'plugin:clipboard-manager|read_text',
    'plugin:no_such|op']) {
    equal(await rejection(ipc.invoke(key, { title: 'x', value: { x: 1, y: 1 } })),
      `Command ${key} not allowed by ACL`, key);
  }
});

test('main holds its chrome, queries and facilities', async () => {
  equal(await ipc.invoke('plugin:app|version', {}), '0.1.17', 'version');
  equal(typeof await ipc.invoke('plugin:window|is_maximized', {}), 'boolean', 'is_maximized');
  const size = await ipc.invoke('plugin:window|outer_size', {});
  ok(size.width > 0 && size.height > 0, 'outer_size ' + JSON.stringify(size));
  ok(Array.isArray(await ipc.invoke('plugin:window|available_monitors', {})), 'monitors');
  const dir = await ipc.invoke('plugin:path|resolve_directory', { directory: 'appData' });
  ok(dir.endsWith('/com.velk.editor'), 'appData ' + dir);
  equal(await ipc.invoke('plugin:path|join', { paths: [dir, 'themes', 'x.css'] }), dir + '/themes/x.css', 'join');
  equal(await ipc.invoke('plugin:notification|is_permission_granted', {}), true, 'notification permission');
  await ipc.invoke('plugin:webview|set_webview_zoom', { value: 1.25 });
  await ipc.invoke('plugin:webview|set_webview_zoom', { value: 1 });
  equal(await rejection(ipc.invoke('plugin:window|start_resize_dragging', { value: 'Up' })).then((e) => e.startsWith('invalid args `value`')), true, 'bad direction');
});

test('events: listen and unlisten go through the grant; emit_to reaches one window', async () => {
  const got = [];
  const id = await ipc.invoke('plugin:event|listen', { event: 'velk:access-test' });
  ok(typeof id === 'number', 'listen id');
  const un = ipc.listen('velk:access-test', (m) => got.push(m.payload));
  await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 'velk:access-test', payload: { n: 1 } });
  for (let i = 0; i < 50 && got.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  equal(got, [{ n: 1 }], 'emit_to');
  un();
  equal(await ipc.invoke('plugin:event|unlisten', { event: 'velk:access-test', eventId: id }), null, 'unlisten');
});

test('open_url: the allow list and the launcher guard', async () => {
  equal(await rejection(ipc.invoke('plugin:opener|open_url', { url: 'ftp://example.com/x' })),
    'Not allowed to open url ftp://example.com/x', 'ftp');
  equal(await rejection(ipc.invoke('plugin:opener|open_url', { url: 'HTTPS://example.com' })),
    'Not allowed to open url HTTPS://example.com', 'capital scheme');
  const launcher = await rejection(ipc.invoke('plugin:opener|open_url', { url: 'file:///bin/sh' }));
  ok(launcher.startsWith('Not allowed to open url file:///bin/sh'), launcher);
  // Tests never start other programs: the allowed address is only logged.
  equal(await ipc.invoke('plugin:opener|open_url', { url: 'obsidian://open?vault=x' }), null, 'obsidian');
  equal(await ipc.invoke('plugin:opener|open_url', { url: 'file:///tmp' }), null, 'folder');
});

test('http: data addresses are answered locally; unlisted ones refused', async () => {
  const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url: 'data:text/plain,hi%21', headers: [] });
  const response = await ipc.invoke('plugin:http|fetch_send', { rid });
  equal(response.status, 200, 'status');
  const body = await ipc.invoke('plugin:http|fetch_read_body', { rid });
  equal(new TextDecoder().decode(body), 'hi!', 'body');
  equal(await rejection(ipc.invoke('plugin:http|fetch', { url: 'https://unlisted.example/x' })),
    'url not allowed on the configured scope: https://unlisted.example/x', 'unlisted');
  equal(await rejection(ipc.invoke('plugin:http|fetch', { url: 'ftp://api.velk.app/' })),
    'scheme ftp not supported', 'ftp');
});
