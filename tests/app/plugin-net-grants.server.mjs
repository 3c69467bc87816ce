// A loopback server for the in-app plugin grant test: /echo answers the method and body it
// received, /count how many requests reached /echo. Prints the environment the program
// needs, then an empty line.
import http from 'node:http';

let echoed = 0;
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const path = new URL(req.url, 'http://x').pathname;
    res.setHeader('Content-Type', 'application/json');
    if (path === '/echo') {
      echoed += 1;
      res.setHeader('X-Echo', 'Yes');
      return res.end(JSON.stringify({ method: req.method, body: Buffer.concat(chunks).toString('utf8') }));
    }
    if (path === '/count') return res.end(JSON.stringify({ echoed }));
    res.writeHead(404);
    res.end();
  });
});
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  // Loopback counts as a public host here, so a GET needs no grant while a POST does.
  process.stdout.write(`VELK_TEST_PUBLIC_HOSTS=127.0.0.1\nVELK_TEST_FIXTURE_ORIGIN=${origin}\n\n`);
});
