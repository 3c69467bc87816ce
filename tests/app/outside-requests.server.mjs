// A loopback server for the in-app test of outside requests: /hang/… accepts a request and
// never answers it; /dot.png answers a small PNG. Loopback counts as public for images here.
// Prints the environment the program needs, then an empty line.
import http from 'node:http';

const png = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0, 253, 212,
  154, 115, 0, 0, 0, 22, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 159, 129, 129, 129, 225, 63, 3, 3, 0, 31, 239, 3, 254, 154,
  147, 124, 123, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]);

const server = http.createServer((req, res) => {
  if (req.url.startsWith('/hang/')) return; // never answered
  if (req.url === '/dot.png') {
    res.writeHead(200, { 'Content-Type': 'image/png' });
    return res.end(png);
  }
  res.writeHead(404);
  res.end();
});
server.requestTimeout = 0;
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_PUBLIC_HOSTS=127.0.0.1\nVELK_TEST_FIXTURE_ORIGIN=${origin}\n\n`);
});
// Stops by itself should the test run never end it.
setTimeout(() => process.exit(0), 300_000).unref();
