// Opens the capture window and reports its stored bounds while
// tests/native/capture-window-test.sh moves it and works its badge from outside.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
test('capture window held open', async () => {
  const ipc = window.__VELK_IPC__;
  console.log('[capture-test] shortcut ' + JSON.stringify(await ipc.invoke('set_capture_shortcut', { shortcut: 'CommandOrControl+Shift+Space' })));
  await ipc.invoke('open_capture_window', {});
  let last;
  for (let i = 0; i < 600; i++) {
    const bounds = localStorage.getItem('velk.capture.bounds');
    if (bounds !== last) console.log('[capture-test] bounds ' + bounds);
    last = bounds;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
});
