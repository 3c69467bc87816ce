// A loopback S3-compatible bucket for the in-app image host test: path-style PUT and GET of
// objects, `list-type=2` listings, and the cross-origin answers a bucket gives the page.
// Prints the environment the program needs, then an empty line.
import http from 'node:http';

const objects = new Map();
const log = [];
const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Methods': 'GET, PUT, OPTIONS', 'Access-Control-Allow-Headers': '*', 'Access-Control-Expose-Headers': 'ETag' };

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (req.method === 'OPTIONS') {
    res.writeHead(204, cors);
    res.end();
    return;
  }
  if (url.pathname === '/__log') {
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
    res.end(JSON.stringify(log));
    return;
  }
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const [, bucket, ...rest] = url.pathname.split('/');
    const key = decodeURIComponent(rest.join('/'));
    log.push({ method: req.method, path: url.pathname, query: url.search, signed: /^AWS4-HMAC-SHA256 Credential=/.test(req.headers.authorization ?? ''), sha: req.headers['x-amz-content-sha256'] ?? null });
    if (!/^AWS4-HMAC-SHA256 /.test(req.headers.authorization ?? '') && req.method !== 'GET') {
      res.writeHead(403, cors);
      res.end('<Error><Code>AccessDenied</Code></Error>');
      return;
    }
    if (req.method === 'PUT' && bucket === 'pics' && key) {
      objects.set(key, { body: Buffer.concat(chunks), type: req.headers['content-type'] ?? 'application/octet-stream' });
      res.writeHead(200, { ...cors, ETag: '"1"' });
      res.end();
    } else if (req.method === 'GET' && bucket === 'pics' && !key) {
      const contents = [...objects.keys()].map((k) => `<Contents><Key>${k}</Key><Size>${objects.get(k).body.length}</Size></Contents>`).join('');
      res.writeHead(200, { ...cors, 'Content-Type': 'application/xml' });
      res.end(`<?xml version="1.0"?><ListBucketResult><IsTruncated>false</IsTruncated>${contents}</ListBucketResult>`);
    } else if (req.method === 'GET' && objects.has(key)) {
      const object = objects.get(key);
      res.writeHead(200, { ...cors, 'Content-Type': object.type });
      res.end(object.body);
    } else {
      res.writeHead(404, cors);
      res.end();
    }
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`VELK_TEST_FIXTURE_ORIGIN=http://127.0.0.1:${server.address().port}\n\n`);
});
// Stops by itself should the test run never end it.
setTimeout(() => process.exit(0), 300_000).unref();
