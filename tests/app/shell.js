// Built-in commands and native events of the shell, called from the real page.
const ipc = window.__VELK_IPC__;

test('start flags without launch flags', async () => {
  const flags = await ipc.invoke('startup_flags');
  equal([flags.safeMode, flags.portable, flags.background, flags.minimized], [false, false, false, false], 'flags');
});

test('pending path and link are taken once', async () => {
  await ipc.invoke('__test_store_pending', { path: '/tmp/notes/a.md', uri: 'velk://open?path=x' });
  equal(await ipc.invoke('take_pending_path'), '/tmp/notes/a.md', 'first path');
  equal(await ipc.invoke('take_pending_path'), null, 'second path');
  equal(await ipc.invoke('take_pending_uri'), 'velk://open?path=x', 'first link');
  equal(await ipc.invoke('take_pending_uri'), null, 'second link');
});

test('a menu event reaches the page as velk:menu', async () => {
  const got = [];
  const un = ipc.listen('velk:menu', (m) => got.push(m.payload));
  await ipc.invoke('__test_menu_event', { id: 'file.open' });
  await until(() => got.length > 0);
  un();
  equal(got, ['file.open'], 'payload');
});

test('the process start time is fixed and plausible', async () => {
  const a = await ipc.invoke('process_started_ms');
  const b = await ipc.invoke('process_started_ms');
  equal(a, b, 'changes');
  if (!(a > 1.6e12 && a <= Date.now())) throw new Error(`implausible start ${a}`);
});

test('commands that belong to other platforms', async () => {
  equal(await ipc.invoke('set_folder_context_menu', { enabled: true }), false, 'folder menu');
  equal(await ipc.invoke('uri_scheme_status'), 'unsupported', 'scheme status');
  equal(await ipc.invoke('is_default_md_reader'), false, 'default reader');
  equal(await rejection(ipc.invoke('set_uri_scheme_registered', { enabled: true })), 'only available on Windows', 'register');
  equal(await rejection(ipc.invoke('set_uri_scheme_registered', {})),
    'invalid args `enabled` for command `set_uri_scheme_registered`: command set_uri_scheme_registered missing required key enabled', 'missing key');
  equal(await rejection(ipc.invoke('open_default_apps')), 'only available on Windows', 'default apps');
});

test('the clipboard is read without blocking, and an empty one fails', async () => {
  await ipc.invoke('__test_set_clipboard', { text: '剪贴板 text' });
  equal(await ipc.invoke('read_clipboard'), '剪贴板 text', 'text');
  await ipc.invoke('__test_set_clipboard', { text: '' });
  equal(await rejection(ipc.invoke('read_clipboard')),
    'The clipboard contents were not available in the requested format or the clipboard is empty.', 'empty');
});

test('diagnostics commands answer', async () => {
  const dir = await ipc.invoke('diagnostics_dir');
  if (!String(dir).endsWith('com.velk.editor')) throw new Error(`diagnostics dir ${dir}`);
  equal(await ipc.invoke('heartbeat', { context: 'in-app test' }), null, 'heartbeat');
  equal(typeof (await ipc.invoke('read_native_perf')), 'string', 'perf log');
});

test('a fresh profile is signed out of the account service', async () => {
  equal(await ipc.invoke('dilmo_auth_status'), { signed_in: false, user: null, expires_at: null, reason: null }, 'sign-in');
});

test('menu shortcuts: an object of strings is accepted, anything else refused', async () => {
  equal(await ipc.invoke('set_menu_shortcuts', { shortcuts: { 'file.save': 'Mod-s', 'file.open': '' } }), null, 'object');
  equal(await rejection(ipc.invoke('set_menu_shortcuts', { shortcuts: ['Mod-s'] })),
    'invalid args `shortcuts` for command `set_menu_shortcuts`: invalid type: sequence, expected a map', 'list');
  equal(await rejection(ipc.invoke('set_menu_shortcuts', { shortcuts: { a: 1 } })),
    'invalid args `shortcuts` for command `set_menu_shortcuts`: invalid type: integer `1`, expected a string', 'value');
});
