// Plugin network policy and requests, and the PDF commands, through the real channel.
// Nothing here reaches a server: every request is refused, or fails to connect on loopback.
const ipc = window.__VELK_IPC__;

test('a plugin request passes its policy before anything is sent', async () => {
  equal(await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 'http://127.0.0.1:9/', method: 'GET' })),
    '插件未登记网络策略', 'no entry');
  await ipc.invoke('plugin_net_declare', { pluginId: 'app-test', patterns: ['http://127.0.0.1:9/*'] });
  equal(await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 'http://127.0.0.2:9/', method: 'GET' })),
    '插件没有声明访问 127.0.0.2:9 的权限', 'undeclared');
  equal(await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 'http://127.0.0.1:9/', method: 'GET' })),
    '用户未授权插件访问 127.0.0.1:9', 'private without a grant');
  await ipc.invoke('plugin_net_grant', { pluginId: 'app-test', patterns: ['http://127.0.0.1:9/*'] });
  const failed = await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 'http://127.0.0.1:9/', method: 'GET' }));
  if (!failed.startsWith('请求失败: ')) throw new Error('granted: ' + failed);
  await ipc.invoke('plugin_net_revoke', { pluginId: 'app-test' });
  equal(await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 'http://127.0.0.1:9/', method: 'GET' })),
    '插件未登记网络策略', 'revoked');
  equal(await rejection(ipc.invoke('plugin_http_request', { pluginId: 'app-test', url: 5 })),
    'invalid args `url` for command `plugin_http_request`: invalid type: integer `5`, expected a string', 'arguments');
});

// A one-page PDF with a correct cross-reference table.
function onePagePdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>',
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += String(at).padStart(10, '0') + ' 00000 n \n';
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Array.from(new TextEncoder().encode(text));
}

test('bookmarks are written into a PDF; the other PDF commands refuse on this platform', async () => {
  const path = (await ipc.invoke('temp_file_dir')) + '/in-app-' + Date.now() + '.pdf';
  await ipc.invoke('write_file_bytes', { path, bytes: onePagePdf() });
  equal(await ipc.invoke('pdf_add_bookmarks', { path, bookmarks: [{ title: 'Start', level: 1, page: 1 }] }), null, 'added');
  const written = new TextDecoder('latin1').decode(await ipc.invoke('read_file_bytes', { path }));
  for (const part of ['/UseOutlines', '/Outlines', '(Start)', '(Created with Velk)'])
    if (!written.includes(part)) throw new Error('missing ' + part);
  await ipc.invoke('remove_path', { path });
  equal(await rejection(ipc.invoke('print_pdf', { path, width: 8.5, height: 11, bookmarks: [] })),
    'direct PDF export is only available on Windows', 'print_pdf');
  equal(await rejection(ipc.invoke('print_pdf', { path, height: 11, bookmarks: [] })),
    'invalid args `width` for command `print_pdf`: command print_pdf missing required key width', 'print_pdf width');
  equal(await rejection(ipc.invoke('print_document', {})), 'printing is only available on macOS', 'print_document');
});
