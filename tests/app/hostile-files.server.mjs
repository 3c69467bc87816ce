// Hostile files on a real disk for the in-app test: a workspace with notes and images that are
// links out of it, a theme folder whose files are links out of it, and a folder that is a link
// loop. Serves the fixture's folder as JSON; prints the environment, then an empty line.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-hostile-'));
const at = (p) => path.join(base, p);
const put = (p, text) => {
  fs.mkdirSync(path.dirname(at(p)), { recursive: true });
  fs.writeFileSync(at(p), text);
};
put('outside/secret.txt', 'TOP SECRET shadow line');
put('outside/secret.css', 'body{--stolen:"TOP SECRET css"}');
put('outside/dir/deep.md', '# Deep\n\nTOP SECRET through a linked folder');
put('ws/a.md', '# A\n\n![leak](leak.png) [[secret]]');
fs.symlinkSync(at('outside/secret.txt'), at('ws/secret.md'));
fs.symlinkSync(at('outside/secret.txt'), at('ws/leak.png'));
fs.symlinkSync(at('outside/dir'), at('ws/linked'));
put('themes/x/theme.css', '@import "inner.css";\nbody{background:url(leak.png)}\nh1{background:url(sub/secret.txt)}\nh2{color:#123456}');
fs.symlinkSync(at('outside/secret.css'), at('themes/x/inner.css'));
fs.symlinkSync(at('outside/secret.txt'), at('themes/x/leak.png'));
fs.symlinkSync(at('outside'), at('themes/x/sub'));
fs.symlinkSync(at('outside/secret.css'), at('themes/loose.css'));
fs.symlinkSync(at('loop'), at('loop'));

const server = http.createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  res.end(JSON.stringify({ base: fs.realpathSync(base) }));
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`VELK_TEST_FIXTURE_ORIGIN=http://127.0.0.1:${server.address().port}\n\n`);
});
const clean = () => {
  fs.rmSync(base, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', clean);
// Stops by itself should the test run never end it.
setTimeout(clean, 300_000).unref();
