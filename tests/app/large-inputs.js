// Big inputs through the real channel and the real page: large bodies are decoded and large
// folders deleted off the main thread, files cross as bytes or move path to path, and notes
// too large for the editor are refused with a way out.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const tmp = await ipc.invoke('temp_file_dir');
const base = `${tmp}/large-${Date.now()}`;
const outside = `${tmp}/large-outside-${Date.now()}`;
await ipc.invoke('make_dir', { path: `${base}/inbox` });
await ipc.invoke('make_dir', { path: outside });
const MB = 1024 * 1024;
const probe = (command, path) => ipc.invoke('__test_intake_probe', { command, path });

// Polls the main thread until the call has arrived there, and answers what the main thread
// saw at that moment: had the call's file job already been handed on, does the path exist.
async function firstSightOf(command, path, before) {
  return until(async () => {
    const seen = await probe(command, path);
    return seen.received > before ? seen : null;
  }, 60000);
}

test('a large write is decoded off the main thread: a ping answers before the write is handed on', async () => {
  const path = `${base}/big.md`;
  const text = 'x'.repeat(24 * MB);
  const before = (await probe('write_text_file', path)).received;
  const write = ipc.invoke('write_text_file', { path, text });
  const seen = await firstSightOf('write_text_file', path, before);
  equal(seen.posted, 0, 'the main thread was free while the body was decoded');
  await write;
  equal((await ipc.invoke('stat_file', { path })).size, 24 * MB, 'size on disk');
  equal((await probe('write_text_file', path)).posted, 1, 'handed on once');
});

test('a recursive delete runs off the main thread: a ping answers while the folder is still there', async () => {
  const trash = `${base}/.trash-big`;
  await ipc.invoke('__test_make_files', { folder: trash, count: 50000 });
  const before = (await probe('remove_path', trash)).received;
  const removal = ipc.invoke('remove_path', { path: trash });
  const seen = await firstSightOf('remove_path', trash, before);
  equal(seen.exists, true, 'the folder was already gone when the main thread answered');
  await removal;
  equal((await probe('remove_path', trash)).exists, false, 'removed');
});

test('bytes and long texts cross as raw bodies, whole and unchanged', async () => {
  const bytes = new Uint8Array(24 * MB);
  for (let i = 0; i < bytes.length; i += 4099) bytes[i] = i % 251;
  await ipc.invoke('write_file_bytes', { path: `${base}/raw.bin`, bytes });
  const back = new Uint8Array(await ipc.invoke('read_file_bytes', { path: `${base}/raw.bin` }));
  equal([back.length, back[4099], back[40 * 4099]], [bytes.length, bytes[4099], bytes[40 * 4099]], 'bytes');
  const text = '\u0000é 你好\n'.repeat(100000);
  await ipc.invoke('write_text_file', { path: `${base}/raw.md`, text: new TextEncoder().encode(text) });
  ok((await ipc.invoke('read_text_file', { path: `${base}/raw.md` })) === text, 'text');
  const broken = await rejection(ipc.invoke('write_text_file', { path: `${base}/broken.md`, text: new Uint8Array([0xff, 0xfe, 0x41]) }));
  equal(broken, 'invalid args `text` for command `write_text_file`: invalid value: expected UTF-8 text', 'not UTF-8');
  equal(await ipc.invoke('stat_file', { path: `${base}/broken.md` }), null, 'nothing written');
});

test('copy_file copies path to path with progress, and never over an existing file', async () => {
  const source = `${outside}/movie.mkv`;
  const bytes = new Uint8Array(40 * MB);
  bytes[bytes.length - 1] = 7;
  await ipc.invoke('write_file_bytes', { path: source, bytes });
  const heard = [];
  const channel = new (class { constructor() { this.id = ipc.channel((m) => heard.push(m)); } toJSON() { return `__CHANNEL__:${this.id}`; } })();
  await ipc.invoke('copy_file', { from: source, to: `${base}/copies/movie.mkv`, onProgress: channel });
  ipc.closeChannel(channel.id);
  equal((await ipc.invoke('stat_file', { path: `${base}/copies/movie.mkv` })).size, 40 * MB, 'size');
  ok(heard.length >= 3 && heard.at(-1).copied === 40 * MB && heard.at(-1).total === 40 * MB, JSON.stringify(heard.slice(-2)));
  equal(await rejection(ipc.invoke('copy_file', { from: source, to: `${base}/raw.md` })),
    `${source} -> ${base}/raw.md: File exists (os error 17)`, 'no overwrite');
  ok((await ipc.invoke('read_text_file', { path: `${base}/raw.md` })).startsWith('\u0000é'), 'target kept');
});

test('a large file dropped on the tree is copied natively, its bytes never read into the page', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 10000);
  const source = `${outside}/archive.iso`;
  await ipc.invoke('write_file_bytes', { path: source, bytes: new Uint8Array(40 * MB) });
  app.sidebar?.showFiles();
  app.sidebar?.refresh();
  const row = await until(() => document.querySelector('.tree-row[data-path="inbox"]'), 8000);
  const box = row.getBoundingClientRect();
  const reads = (await probe('read_file_bytes', source)).received;
  const copies = (await probe('copy_file', source)).received;
  await app.openDroppedPaths([{ path: source, kind: 'other' }], { x: box.left + box.width / 2, y: box.top + box.height / 2 });
  equal((await ipc.invoke('stat_file', { path: `${base}/inbox/archive.iso` })).size, 40 * MB, 'copied');
  equal((await probe('read_file_bytes', source)).received, reads, 'read into the page');
  equal((await probe('copy_file', source)).received, copies + 1, 'copied natively');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('1 file(s) imported to')), 'no summary');
});

test('a note too large for the editor is refused with "Open with system app"', async () => {
  await ipc.invoke('write_file_bytes', { path: `${base}/huge.md`, bytes: new Uint8Array(17 * MB) });
  const reads = (await probe('read_document', `${base}/huge.md`)).received;
  const error = await rejection(app.workbench.openWorkspaceFile(app.workspace.id, 'huge.md'));
  app.error(error);
  equal((await probe('read_document', `${base}/huge.md`)).received, reads, 'the text was read');
  const toast = await until(() => [...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('“huge.md” is too large to open in the editor')), 3000);
  const open = [...toast.querySelectorAll('button')].find((b) => b.textContent === 'Open with system app');
  ok(open, 'no "Open with system app"');
  ok(app.doc?.name !== 'huge.md', 'a tab was opened');
});
