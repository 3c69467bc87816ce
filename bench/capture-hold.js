// Keeps the program running with both global shortcuts registered while
// bench/capture-shortcut.sh presses them from outside.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
test('shortcuts held for the benchmark', async () => {
  console.log('[bench] capture ' + JSON.stringify(await ipc.invoke('set_capture_shortcut', { shortcut: 'CommandOrControl+Shift+Space' })));
  console.log('[bench] summon ' + JSON.stringify(await ipc.invoke('set_summon_shortcut', { shortcut: 'Alt+V' })));
  await new Promise((resolve) => setTimeout(resolve, Number(new URLSearchParams(location.search).get('hold')) || 120000));
});
