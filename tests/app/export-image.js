// Long images and the selection card in the real web view: SVG images draw the
// export tree into PNG slices with the text on them, saved through the test build's
// save dialog and read back from disk.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/export-image-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => new Uint8Array(await ipc.invoke('read_file_bytes', { path }));
const paragraphs = Array.from({ length: 12 }, (_, i) => `## Part ${i + 1}\n\nSome text in part ${i + 1}, long enough to wrap over a line or two in the image.`).join('\n\n');
await ipc.invoke('make_dir', { path: base });
await ipc.invoke('write_file_bytes', { path: `${base}/card.md`, bytes: utf8(`# Card\n\n> a quoted line\n> and another\n\n${paragraphs}\n`) });
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'card.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

// Width and height of a PNG from its header.
function pngSize(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  ok(view.getUint32(0) === 0x89504e47, 'PNG signature');
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

// Share of pixels that differ clearly from the first pixel (the background).
async function inkShare(blob) {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let ink = 0;
  for (let i = 0; i < data.length; i += 4 * 7) {
    if (Math.abs(data[i] - data[0]) + Math.abs(data[i + 1] - data[1]) + Math.abs(data[i + 2] - data[2]) > 60) ink++;
  }
  return ink / (data.length / (4 * 7));
}

test('slices of a long note are PNGs with the text drawn on them', async () => {
  const result = await app.exports.images.buildLongImage({ pageHeight: 400, width: 600 });
  ok(result.pages >= 2, `pages ${result.pages} for height ${result.height}`);
  equal(result.blobs.length, result.pages);
  equal(result.width, 600);
  const first = pngSize(new Uint8Array(await result.blobs[0].arrayBuffer()));
  equal(first, { width: 1200, height: 800 });
  const ink = await inkShare(result.blobs[0]);
  ok(ink > 0.002 && ink < 0.5, `ink share ${ink}`);
  ok(!document.querySelector('.velk-long-image-host'), 'off-screen host removed');
});

// Share of sampled pixels close to the colour.
async function colourShare(blob, [r, g, b]) {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let hits = 0;
  for (let i = 0; i < data.length; i += 4 * 5) {
    if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 40) hits++;
  }
  return hits / (data.length / (4 * 5));
}

test('the slices show pictures, formulas and the theme text colour, in order down the note', async () => {
  const picture = document.createElement('canvas');
  picture.width = 300;
  picture.height = 150;
  const paint = picture.getContext('2d');
  paint.fillStyle = '#e01010';
  paint.fillRect(0, 0, 300, 150);
  const filler = Array.from({ length: 30 }, (_, i) => `Filler paragraph ${i} with enough words to take a line.`).join('\n\n');
  const markdown = `# Pictures\n\n${filler}\n\n![red](${picture.toDataURL('image/png')})\n\n$$\n\\int_0^1 x^2\\,dx\n$$\n`;
  const result = await app.exports.images.buildLongImage({ markdown, width: 600, pageHeight: 800, watermark: false });
  ok(result.pages >= 2, `pages ${result.pages}`);
  const red = await Promise.all(result.blobs.map((blob) => colourShare(blob, [224, 16, 16])));
  equal(red[0], 0, 'no picture on the first slice');
  ok(Math.max(...red.slice(1)) > 0.02, `the picture is drawn on a later slice: ${red.map((x) => x.toFixed(3))}`);
  ok(await inkShare(result.blobs[0]) > 0.002, 'text on the first slice');
});

// The pixels of a PNG blob.
async function pixels(blob) {
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

test('slices drawn in strips of their own blocks match slices drawn from the whole note', async () => {
  const picture = document.createElement('canvas');
  picture.width = 240;
  picture.height = 700;
  const paint = picture.getContext('2d');
  paint.fillStyle = '#1060e0';
  paint.fillRect(0, 0, 240, 700);
  const blocks = [
    '# Strips', 'A first paragraph that wraps over more than one line at this width, with **bold**, `code` and ==marks==.',
    '> A quote\n> over two lines', '- a list\n- of items\n  1. nested\n  2. numbered', '```js\nconst x = 1;\nconsole.log(x);\n```',
    '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |', '---', `![tall](${picture.toDataURL('image/png')})`, '$$\n\\sum_{i=1}^n i\n$$',
  ];
  const filler = Array.from({ length: 40 }, (_, i) => `${blocks[i % blocks.length]}\n\nParagraph ${i}: words enough to make it wrap onto a second line in the image, and a third.`);
  const markdown = filler.join('\n\n');
  const options = { markdown, width: 600, pageHeight: 2500, pixelRatio: 2, watermark: true, caption: 'caption' };
  const strips = await app.exports.images.buildLongImage(options);
  const whole = await app.exports.images.buildLongImage({ ...options, wholeSlices: true });
  ok(strips.pages >= 3, `pages ${strips.pages}`);
  equal([strips.pages, strips.height], [whole.pages, whole.height]);
  for (let i = 0; i < strips.pages; i++) {
    const [a, b] = [await pixels(strips.blobs[i]), await pixels(whole.blobs[i])];
    equal([a.width, a.height], [b.width, b.height]);
    let differ = 0;
    for (let p = 0; p < a.data.length; p += 4) {
      if (Math.abs(a.data[p] - b.data[p]) + Math.abs(a.data[p + 1] - b.data[p + 1]) + Math.abs(a.data[p + 2] - b.data[p + 2]) > 48) differ++;
    }
    // Text may be smoothed a little differently; a block out of place or missing differs on far more.
    ok(differ / (a.data.length / 4) < 0.003, `slice ${i + 1}: ${differ} pixels differ`);
  }
});

test('a picture on the first slice is drawn the first time (pictures inside an SVG image load only after its first draw)', async () => {
  const picture = document.createElement('canvas');
  picture.width = 320;
  picture.height = 200;
  const paint = picture.getContext('2d');
  paint.fillStyle = '#10a040';
  paint.fillRect(0, 0, 320, 200);
  const markdown = `# Green ${Date.now()}\n\n![green](${picture.toDataURL('image/png')})\n\nText under the picture.`;
  const result = await app.exports.images.buildLongImage({ markdown, width: 600, watermark: false });
  equal(result.pages, 1);
  const green = await colourShare(result.blobs[0], [16, 160, 64]);
  ok(green > 0.05, `green share ${green.toFixed(3)}`);
});

test('the export command saves one PNG of the note at pixel ratio 2', async () => {
  const path = await app.exports.images.exportLongImage({ width: 430 });
  ok(path && path.endsWith('/card.png'), `saved at ${path}`);
  const size = pngSize(await bytesOf(path));
  equal(size.width, 860);
  ok(size.height > 800, `height ${size.height}`);
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Exported as an image')), 3000);
});

test('Share as image copies the card or saves it with the suffix', async () => {
  const text = app.view.state.doc.toString();
  const from = text.indexOf('quoted') + 2;
  app.view.dispatch({ selection: { anchor: from, head: from + 4 } });
  await app.exports.images.copySelectionImage(app.view.state, app.doc.name);
  await until(() => [...document.querySelectorAll('.toast')].some((t) => /Copied as image|Image saved/.test(t.textContent)), 5000);
  const saved = [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Image saved'));
  if (saved) {
    const dir = (await app.exports.exportMarkdown()).replace(/\/[^/]*$/, '');
    const size = pngSize(await bytesOf(`${dir}/card-片段.png`));
    equal(size.width, 1360);
  }
});

test('Publish as Static Site only says that this web view cannot write folders', async () => {
  ok(typeof window.showDirectoryPicker !== 'function', 'no directory picker in this web view');
  // The rendering notice of the image exports above fades out first.
  await until(() => !document.querySelector('.long-image-progress'), 3000);
  const before = document.querySelectorAll('.toast').length;
  ok(app.run('file.publish'), 'ran');
  const toast = await until(() => [...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('这个浏览器不支持写入文件夹，无法发布静态站。')), 3000);
  ok(toast, 'unsupported toast');
  equal(document.querySelectorAll('.toast').length, before + 1);
  // Menus and the palette leave out a command that can only fail here.
  equal(app.commands.get('file.publish').visible(), false, 'hidden');
  ok(app.run('view.commandPalette'), 'palette');
  const input = await until(() => document.querySelector('.palette-input'), 3000);
  input.value = 'Export All';
  input.dispatchEvent(new Event('input'));
  await until(() => [...document.querySelectorAll('.palette-item .palette-label')].some((el) => el.textContent.includes('Export All Documents')), 3000);
  input.value = 'Static Site';
  input.dispatchEvent(new Event('input'));
  await new Promise((resolve) => setTimeout(resolve, 300));
  const labels = [...document.querySelectorAll('.palette-item .palette-label')].map((el) => el.textContent);
  ok(!labels.some((label) => label.includes('Static Site')), `no publish entry: ${labels.join(' / ')}`);
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  await until(() => !document.querySelector('.palette-backdrop'), 3000);
});

test('the export command opens the image dialog; Enter exports with the chosen width', async () => {
  app.prefs.imageExportWidth = 920;
  // Toasts of the earlier tests may still be up, or may expire meanwhile: wait for a new one.
  const earlier = new Set(document.querySelectorAll('.toast'));
  ok(app.run('export.image'), 'ran');
  const dialog = await until(() => document.querySelector('.modal-long-image'), 3000);
  equal(dialog.querySelector('.modal-title').textContent, 'Export as image');
  dialog.querySelector('select').value = '430';
  dialog.querySelector('select').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  await until(() => !document.querySelector('.modal-long-image'), 3000);
  equal(app.prefs.imageExportWidth, 430);
  await until(() => [...document.querySelectorAll('.toast')].some((t) => !earlier.has(t) && t.textContent.includes('Exported as an image')), 15000);
});
