// The folders of the in-app test of odd trees, made here because the program has no command
// that makes a symbolic link or a name that is not UTF-8: a workspace whose `.trash` is a
// link to a folder outside it (a trash of its own in there, with an index), a folder holding
// a name that is not UTF-8, and one with a hidden folder. GET /fixture answers the folders.
// Prints the environment the program needs, then an empty line; takes it all away on exit.
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const base = mkdtempSync(join(tmpdir(), 'velk-odd-trees-'));
const ws = join(base, 'ws');
const outside = join(base, 'outside');
const put = (path, text) => {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, text);
};
put(join(ws, 'note.md'), '# note\n\nstays in the workspace\n');
put(join(ws, 'proj', 'a.md'), 'a\n');
put(join(ws, 'proj', '.cfg', 'inner.md'), 'hidden\n');
// "café.md" in Latin-1: no UTF-8 name reaches it.
writeFileSync(Buffer.concat([Buffer.from(join(ws, 'proj', 'caf')), Buffer.from([0xe9]), Buffer.from('.md')]), 'latin-1 name\n');
put(join(ws, 'tidy', 'b.md'), 'b\n');
put(join(ws, 'tidy', '.cfg', 'x.md'), 'hidden x\n');
put(join(outside, '1700000000000-abcde', 'photos', 'cat.jpg'), 'not really a cat');
put(join(outside, 'index.json'), `${JSON.stringify([{ id: '1700000000000-abcde', name: 'photos', originalPath: 'photos', deletedAt: 1700000000000, kind: 'directory', files: ['cat.jpg'], size: 16 }], null, 2)}\n`);
symlinkSync(outside, join(ws, '.trash'));

const cleanup = () => rmSync(base, { recursive: true, force: true });
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ ws, outside }));
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`VELK_TEST_FIXTURE_ORIGIN=http://127.0.0.1:${server.address().port}\n\n`);
});
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    cleanup();
    process.exit(0);
  });
}
// Stops by itself should the test run never end it.
setTimeout(() => {
  cleanup();
  process.exit(0);
}, 300_000).unref();
