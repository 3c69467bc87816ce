// A loopback stand-in for the API server: the usage report and the feedback endpoints.
// It checks what arrives (no note text, the fields the service reads) and answers 400
// otherwise. Prints the environment the program needs, then an empty line.
import http from 'node:http';
import { answerJson as answer, readBody as read } from './fixture-http.mjs';

const feedback = [];

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'POST' && url.pathname === '/v1/usage') {
    const report = JSON.parse(await read(req));
    const fine = typeof report.deviceId === 'string' && /^\d{4}-\d\d-\d\d$/.test(report.day) && report.platform === 'desktop-linux' &&
      Object.keys(report.counters ?? {}).length > 0 && !JSON.stringify(report).includes('/home');
    return answer(res, fine ? 201 : 400, {});
  }
  if (req.method === 'POST' && url.pathname === '/v1/feedback') {
    const message = JSON.parse(await read(req));
    if (!message.content || !message.deviceId || typeof message.diagnostics !== 'string' || message.diagnostics.length > 48000) return answer(res, 400, {});
    feedback.push({ kind: message.kind, status: 'triaged', created_at: '2026-12-13 03:43:56', content: message.content, resolution: '', deviceId: message.deviceId });
    return answer(res, 201, { id: `T${feedback.length}` });
  }
  if (req.method === 'GET' && url.pathname === '/v1/feedback/mine') {
    return answer(res, 200, { items: feedback.filter((f) => f.deviceId === url.searchParams.get('device')) });
  }
  return answer(res, 404, {});
});
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_API_ORIGIN=${origin}\nVELK_TEST_HTTP_ORIGIN=${origin}\n\n`);
});
process.on('SIGTERM', () => process.exit(0));
