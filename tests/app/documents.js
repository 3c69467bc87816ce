// Documents on disk through the real native commands: a note opened, edited, saved and read
// back byte for byte. With the application object present this goes through its document
// manager; otherwise it checks the native round trip the document manager is built on.
const ipc = window.__VELK_IPC__;
const base = (await ipc.invoke('temp_file_dir')) + '/documents-' + Date.now();
await ipc.invoke('make_dir', { path: base });

const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const utf16le = (text) => {
  const out = [];
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    out.push(unit & 0xff, unit >> 8);
  }
  return out;
};
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const docs = window.velkApp && window.velkApp.docs;

if (docs) {
  test('a note with a byte-order mark and CR LF is edited and saved with both kept', async () => {
    const path = base + '/note.md';
    await ipc.invoke('write_text_file', { path, text: '\uFEFF# 标题\r\nline\r\n' });
    const doc = await docs.openLocation({ kind: 'desktop', path });
    equal([doc.text, doc.bom, doc.crlf], ['# 标题\nline\n', true, true], 'read');
    doc.text += 'added\n';
    await docs.save(doc);
    equal(await bytesOf(path), [0xef, 0xbb, 0xbf, ...utf8('# 标题\r\nline\r\nadded\r\n')], 'bytes on disk');
    ok(!docs.isDirty(doc), 'clean after the save');
    await docs.close(doc);
  });

  test('a GBK note is read as GBK and saved as UTF-8', async () => {
    const path = base + '/gbk.md';
    await ipc.invoke('write_file_bytes', { path, bytes: [0xc4, 0xe3, 0xba, 0xc3, 0x0a] });
    const doc = await docs.openLocation({ kind: 'desktop', path });
    equal([doc.text, doc.encoding], ['你好\n', 'GBK'], 'read');
    await docs.save(doc);
    equal(await bytesOf(path), utf8('你好\n'), 'bytes on disk');
    await docs.close(doc);
  });
} else {
  test('a UTF-16LE note with a byte-order mark and CR LF reads back and writes back byte for byte', async () => {
    const path = base + '/utf16.md';
    const original = [0xff, 0xfe, ...utf16le('# 标题\r\nline\r\n')];
    await ipc.invoke('write_file_bytes', { path, bytes: original });
    const read = await ipc.invoke('read_document', { path });
    equal([read.text, read.encoding], ['\uFEFF# 标题\r\nline\r\n', 'UTF-16LE'], 'decoded with the mark kept');
    await ipc.invoke('write_file_bytes', { path, bytes: utf16le(read.text) });
    equal(await bytesOf(path), original, 'written back');
  });

  test('the UTF-8 text a save writes comes back byte for byte, mark and CR LF included', async () => {
    const path = base + '/utf8.md';
    const text = '\uFEFF# 标题\r\nline\r\n';
    await ipc.invoke('write_text_file', { path, text });
    equal(await bytesOf(path), [0xef, 0xbb, 0xbf, ...utf8('# 标题\r\nline\r\n')], 'bytes');
    const read = await ipc.invoke('read_document', { path });
    equal([read.text, read.encoding], [text, 'UTF-8'], 'read back');
    const stat = await ipc.invoke('stat_file', { path });
    ok(stat && stat.mtime > 0 && stat.is_dir === false, 'stat gives a modification time');
  });

  test('a GBK note is reported as GBK', async () => {
    const path = base + '/gbk.md';
    await ipc.invoke('write_file_bytes', { path, bytes: [0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a] });
    const read = await ipc.invoke('read_document', { path });
    equal([read.text, read.encoding], ['你好\r\n', 'GBK'], 'decoded');
  });
}

test('a missing note is an error naming the path', async () => {
  const path = base + '/missing.md';
  equal(await rejection(ipc.invoke('read_document', { path })), path + ': No such file or directory (os error 2)', 'error');
});
