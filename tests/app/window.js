// The main window: revealed once, frameless, at least its minimum size, its state saved,
// and background mode hiding it on close.
const ipc = window.__VELK_IPC__;

test('revealed, frameless, no splash, within the size rules', async () => {
  await until(async () => (await ipc.invoke('__test_main_window')).visible);
  const w = await ipc.invoke('__test_main_window');
  equal([w.visible, w.decorated, w.splash], [true, false, false], 'window');
  if (w.width < 900 || w.height < 600) throw new Error(`too small: ${w.width}x${w.height}`);
  await ipc.invoke('reveal_main_window');
  equal((await ipc.invoke('__test_main_window')).visible, true, 'second reveal');
});

test('the window state is saved for main only', async () => {
  equal(await ipc.invoke('save_window_state_now'), null, 'save');
  const w = await ipc.invoke('__test_main_window');
  const saved = JSON.parse(await ipc.invoke('read_text_file', { path: w.stateFile }));
  equal(Object.keys(saved), ['main'], 'tracked windows');
  equal(typeof saved.main.width === 'number' && typeof saved.main.maximized === 'boolean', true, 'fields');
});

test('in background mode a close request hides the window; activation shows it', async () => {
  await ipc.invoke('set_background_mode', { enabled: true });
  await ipc.invoke('plugin:window|close', {});
  await until(async () => !(await ipc.invoke('__test_main_window')).visible);
  equal((await ipc.invoke('__test_main_window')).visible, false, 'hidden');
  await ipc.invoke('show_main_window');
  await until(async () => (await ipc.invoke('__test_main_window')).visible);
  equal((await ipc.invoke('__test_main_window')).visible, true, 'shown again');
  await ipc.invoke('set_background_mode', { enabled: false });
});

test('hold_close takes only booleans', async () => {
  equal(await ipc.invoke('hold_close', { hold: true }), null, 'hold');
  equal(await ipc.invoke('hold_close', { hold: false }), null, 'release');
  let error = null;
  try { await ipc.invoke('hold_close', { hold: 1 }); } catch (e) { error = e; }
  equal(error, 'invalid args `hold` for command `hold_close`: invalid type: integer `1`, expected a boolean', 'type');
});
