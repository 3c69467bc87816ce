// args: --background
// Started in the background: no splash, the page's reveal leaves the window hidden, and an
// activation shows it.
test('the start flags say background', async () => {
  const flags = await window.__VELK_IPC__.invoke('startup_flags');
  equal([flags.background, flags.minimized], [true, false], 'flags');
});

test('the window stays hidden after the page asked to reveal it', async () => {
  await window.__VELK_IPC__.invoke('reveal_main_window');
  await new Promise((r) => setTimeout(r, 300));
  const w = await window.__VELK_IPC__.invoke('__test_main_window');
  equal([w.visible, w.splash], [false, false], 'window');
});

test('an activation shows it', async () => {
  await window.__VELK_IPC__.invoke('show_main_window');
  await until(async () => (await window.__VELK_IPC__.invoke('__test_main_window')).visible);
  equal((await window.__VELK_IPC__.invoke('__test_main_window')).visible, true, 'shown');
});
