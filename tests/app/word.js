// Word documents in the real web view: a note exported as .docx (the document library,
// Office Math, the image resolver) and imported back as a note; a received document with
// hostile links previewed through docx-preview.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/word-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
// A 1 × 1 PNG.
const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
const note = [
  '# Report', '', 'Intro with **bold** and a [[#Report]] jump and $x^2$.', '',
  '> [!warning] Title', '> Careful here.', '', '```', 'plain code', '```', '', '$$', '\\frac{a}{b}', '$$', '',
  '| A | B |', '|---|---|', '| 1 | 2 |', '', '![Chart](pic.png)', '', '- [x] done', '',
].join('\n');
await ipc.invoke('make_dir', { path: base });
await ipc.invoke('write_file_bytes', { path: `${base}/report.md`, bytes: utf8(note) });
await ipc.invoke('write_file_bytes', { path: `${base}/pic.png`, bytes: Array.from(png) });
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'report.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

test('a real note exported as .docx imports back with its callout, code, table, image and heading', async () => {
  const { blob, title } = await app.exports.buildDocxBlob();
  equal(title, 'report');
  const head = new Uint8Array(await blob.slice(0, 2).arrayBuffer());
  equal([...head], [0x50, 0x4b]);
  const path = await app.word.importDocxBlob(blob, 'Exported.docx', '');
  equal(path, 'Exported.md');
  const text = await ipc.invoke('read_text_file', { path: `${base}/Exported.md` });
  const markdown = typeof text === 'string' ? text : text.text;
  for (const part of ['# Report', '> [!WARNING] Title\n> Careful here.', '```\nplain code\n```', '| A | B |', '☑ done']) {
    ok(markdown.includes(part), `missing ${JSON.stringify(part)} in ${markdown}`);
  }
  const image = /!\[Chart\]\((assets\/[^)]+\.png)\)/.exec(markdown);
  ok(image, `image link in ${markdown}`);
  const stored = new Uint8Array(await ipc.invoke('read_file_bytes', { path: `${base}/${image[1]}` }));
  equal(stored.length, png.length);
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Imported “Exported.md”.')), 3000);
});

// A stored (uncompressed) zip of the given files.
function zip(files) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of Object.entries(files)) {
    const nameBytes = new TextEncoder().encode(name);
    const data = new TextEncoder().encode(text);
    const header = new DataView(new ArrayBuffer(30));
    header.setUint32(0, 0x04034b50, true);
    header.setUint16(4, 20, true);
    header.setUint32(14, crc32(data), true);
    header.setUint32(18, data.length, true);
    header.setUint32(22, data.length, true);
    header.setUint16(26, nameBytes.length, true);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint32(16, crc32(data), true);
    entry.setUint32(20, data.length, true);
    entry.setUint32(24, data.length, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    parts.push(new Uint8Array(header.buffer), nameBytes, data);
    central.push(new Uint8Array(entry.buffer), nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const size = central.reduce((n, p) => n + p.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, Object.keys(files).length, true);
  end.setUint16(10, Object.keys(files).length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, new Uint8Array(end.buffer)]);
}

function hostileDocx() {
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const links = [['rIdJs', 'javascript:window.__docxHostile=1', 'run me'], ['rIdWeb', 'https://example.com/', 'web'], ['rIdFile', 'file:///etc/passwd', 'file']];
  const body = links.map(([id, , text]) => `<w:p><w:hyperlink r:id="${id}"><w:r><w:t>${text}</w:t></w:r></w:hyperlink></w:p>`).join('')
    + '<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="9525" cy="9525"/><wp:docPr id="1" name="p"/>'
    + '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="1" name="p"/><pic:cNvPicPr/></pic:nvPicPr>'
    + '<pic:blipFill><a:blip r:link="rIdImg"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>';
  return zip({
    '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    '_rels/.rels': `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${R}/officeDocument" Target="word/document.xml"/></Relationships>`,
    'word/_rels/document.xml.rels': '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
      + links.map(([id, target]) => `<Relationship Id="${id}" Type="${R}/hyperlink" Target="${target}" TargetMode="External"/>`).join('')
      + `<Relationship Id="rIdImg" Type="${R}/image" Target="https://127.0.0.1:9/x.png" TargetMode="External"/></Relationships>`,
    'word/document.xml': `<?xml version="1.0"?><w:document xmlns:w="${W}" xmlns:r="${R}"><w:body>${body}</w:body></w:document>`,
  });
}

test('a received document keeps only its web link in the preview, and a click opens nothing in the page', async () => {
  const container = document.createElement('div');
  document.body.append(container);
  try {
    const opened = [];
    ok(await app.word.renderDocxPreview(container, hostileDocx(), { openExternal: (url) => opened.push(url) }), 'rendered');
    ok(container.querySelector('.docx-wrapper'), 'wrapper rendered');
    const links = Object.fromEntries([...container.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]));
    equal(links, { 'run me': null, web: 'https://example.com/', file: null });
    for (const a of container.querySelectorAll('a')) a.click();
    equal(window.__docxHostile, undefined);
    equal(opened, ['https://example.com/']);
  } finally {
    container.remove();
  }
});
