// Loopback images for the in-app remote-image test: two PNGs, an HTML page, a missing file and
// a redirect to a loopback address that the program does not count as public. Prints the
// environment the program needs, then an empty line.
import http from 'node:http';

const png = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0, 253, 212,
  154, 115, 0, 0, 0, 22, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 240, 159, 129, 129, 129, 225, 63, 3, 3, 0, 31, 239, 3, 254, 154,
  147, 124, 123, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]);

const server = http.createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/pics/dot.png' || path === '/pics/photo') {
    res.writeHead(200, { 'Content-Type': path.endsWith('.png') ? 'image/png' : 'application/octet-stream' });
    res.end(png);
  } else if (path === '/page.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<html></html>');
  } else if (path === '/away.png') {
    res.writeHead(302, { Location: `http://127.0.0.2:${server.address().port}/pics/dot.png` });
    res.end();
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_PUBLIC_HOSTS=127.0.0.1\nVELK_TEST_FIXTURE_ORIGIN=${origin}\n\n`);
});
// Stops by itself should the test run never end it.
setTimeout(() => process.exit(0), 300_000).unref();
