// In-app half of bench/large-inputs.sh (run that; it prepends SOURCE, TARGET_DIR and
// WRITE_MB). Three big inputs, each with the page's longest stall (the largest gap of a 10 ms
// timer), the longest answer of a ping to the main thread (`stat_file`, a command answered
// there), and the native process's memory (VmRSS before, highest VmRSS sampled meanwhile):
//   copy   — a dropped file copied path to path (`copy_file`, progress on a channel);
//   write  — a note of WRITE_MB to `write_text_file`, as raw bytes and as JSON text;
//   remove — `remove_path` of a folder of 50,000 files.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const rssMb = async () => {
  const status = await ipc.invoke('read_text_file', { path: '/proc/self/status' });
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
};

async function measure(name, run) {
  let last = performance.now();
  let stall = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    stall = Math.max(stall, now - last);
    last = now;
  }, 10);
  let done = false;
  let ping = 0;
  let peak = 0;
  const before = await rssMb();
  const pinger = (async () => {
    while (!done) {
      const t = performance.now();
      await ipc.invoke('stat_file', { path: '/' });
      ping = Math.max(ping, performance.now() - t);
      peak = Math.max(peak, await rssMb());
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const t0 = performance.now();
  await run();
  const ms = performance.now() - t0;
  done = true;
  await pinger;
  clearInterval(ticker);
  console.log(`BENCH ${name} ms=${ms.toFixed(0)} page_stall_ms=${stall.toFixed(0)} ping_max_ms=${ping.toFixed(0)} rss_before_mb=${before.toFixed(0)} rss_growth_mb=${Math.max(0, peak - before).toFixed(0)}`);
}

test('large inputs', async () => {
  await measure('copy', async () => {
    let messages = 0;
    const id = ipc.channel(() => messages++);
    await ipc.invoke('copy_file', { from: SOURCE, to: `${TARGET_DIR}/copied.bin`, onProgress: `__CHANNEL__:${id}` });
    ipc.closeChannel(id);
  });
  // As the page's own save sends a long note: its UTF-8 bytes as the raw body (encoded before
  // the clock starts); then as JSON text, as a plugin may.
  const text = 'x'.repeat(WRITE_MB * 1024 * 1024);
  const bytes = new TextEncoder().encode(text);
  await measure('write-bytes', () => ipc.invoke('write_text_file', { path: `${TARGET_DIR}/big.md`, text: bytes }));
  await measure('write-json', () => ipc.invoke('write_text_file', { path: `${TARGET_DIR}/big.md`, text }));
  await ipc.invoke('__test_make_files', { folder: `${TARGET_DIR}/trash`, count: 50000 });
  await measure('remove', () => ipc.invoke('remove_path', { path: `${TARGET_DIR}/trash` }));
});
