// The text scan through the real channel: a newer scan from the same window supersedes the
// older one, which answers with the cancelled error.
const ipc = window.__VELK_IPC__;
const base = (await ipc.invoke('temp_file_dir')) + '/in-app-scan-' + Date.now();
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

test('a newer scan from the same window ends the older one as cancelled', async () => {
  await ipc.invoke('make_dir', { path: base });
  await ipc.invoke('write_text_file', { path: base + '/big.md', text: 'needle hay '.repeat(100000) });
  await ipc.invoke('write_text_file', { path: base + '/small.md', text: 'a needle' });
  // Some 20 GB of regex work: far longer than the pause before the newer scan.
  const older = settle(ipc.invoke('scan_workspace_text',
    { root: base, paths: Array(20000).fill('big.md'), source: 'need[l]e' }));
  await new Promise((resolve) => setTimeout(resolve, 100));
  const newer = settle(ipc.invoke('scan_workspace_text', { root: base, paths: ['small.md'], source: 'need[l]e' }));
  const results = await Promise.all([older, newer]);
  // Whichever scan the native side began last is the one that stands.
  equal(results.map((r) => r.error ?? 'answered').sort(), ['answered', '扫描已取消'], 'one superseded');
  if (results[1].value) equal(results[1].value.files, [{ path: 'small.md', count: 1 }], 'newer scan');
  const again = await ipc.invoke('scan_workspace_text', { root: base, paths: ['small.md'], source: 'needle' });
  equal(again.files, [{ path: 'small.md', count: 1 }], 'later scans run as usual');
  await ipc.invoke('remove_path', { path: base });
});
