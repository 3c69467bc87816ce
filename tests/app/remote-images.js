// Downloading a note's remote images from a loopback stand-in (remote-images.server.mjs):
// the native fetch, the failures one by one, the files stored in the note's image folder,
// the references rewritten and the note saved.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const origin = (await ipc.invoke('startup_flags')).fixtureOrigin;
const base = (await ipc.invoke('temp_file_dir')) + '/remote-images-' + (await ipc.invoke('process_started_ms'));
await ipc.invoke('make_dir', { path: base });

function toasts() {
  return [...document.querySelectorAll('.toast')].map((t) => t.textContent);
}

test('the native fetch refuses internal hosts and non-images and answers image bytes', async () => {
  equal(await rejection(ipc.invoke('fetch_remote_image', { url: 'http://[::ffff:127.0.0.2]/a.png' })), '图片地址指向本地或内网，已拒绝');
  equal(await rejection(ipc.invoke('fetch_remote_image', { url: `${origin}/page.html` })), '返回的不是图片（text/html）');
  equal(await rejection(ipc.invoke('fetch_remote_image', { url: `${origin}/away.png` })), 'HTTP 302 Found', 'a redirect to a private address');
  const bytes = new Uint8Array(await ipc.invoke('fetch_remote_image', { url: `${origin}/pics/dot.png` }));
  equal([...bytes.slice(0, 4)], [137, 80, 78, 71]);
});

test('downloading the remote images stores them beside the note, rewrites the note once and saves it', async () => {
  const text = [
    `![dot](${origin}/pics/dot.png) and again ![dot](${origin}/pics/dot.png#x)`,
    `<img alt="p" src="${origin}/pics/photo">`,
    `![gone](${origin}/missing.png)`,
    '```',
    `![code](${origin}/pics/dot.png)`,
    '```',
    '',
  ].join('\n');
  await ipc.invoke('write_text_file', { path: base + '/Note.md', text });
  await app.openDesktopWorkspace(base);
  await app.workbench.openWorkspaceFile(app.workspace.id, 'Note.md');
  await until(() => app.doc?.loaded && app.view && app.doc.location.path === 'Note.md', 10000);
  const view = app.view;
  ok(app.commands.get('image.downloadRemote'), 'the command is registered');
  const before = view.state.doc.length;
  await app.commands.get('image.downloadRemote').run();
  const saved = await until(async () => {
    const disk = await ipc.invoke('read_text_file', { path: base + '/Note.md' });
    return disk.length !== text.length ? disk : null;
  }, 15000);
  ok(view.state.doc.length !== before, 'the note changed');
  const lines = saved.split('\n');
  const first = /^!\[dot\]\((assets\/dot\.\w+)\) and again !\[dot\]\((assets\/dot\.\w+)\)$/.exec(lines[0]);
  ok(first && first[1] === first[2], `both references of one address: ${lines[0]}`);
  ok(/^<img alt="p" src="assets\/photo\.\w+">$/.test(lines[1]), `the HTML image, named by its sniffed type: ${lines[1]}`);
  equal(lines[2], `![gone](${origin}/missing.png)`, 'the failed one stays');
  equal(lines[4], `![code](${origin}/pics/dot.png)`, 'code is left alone');
  const stored = await ipc.invoke('read_file_bytes', { path: `${base}/${first[1]}` });
  ok(new Uint8Array(stored).length > 0, 'the stored image');
  await until(() => toasts().some((t) => t.includes('Downloaded 2/3 images into the attachment folder')), 5000);
  ok(toasts().some((t) => t.includes(`Could not download “${origin}/missing.png”: HTTP 404 Not Found`)), toasts().join(' | '));
});
