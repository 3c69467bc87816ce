// A loopback tool host for the in-app tool test: a catalogue signed with a throw-away
// minisign key (Ed25519, BLAKE2b-512 prehashed "ED" form) listing one fake tool, and that
// tool's release archive. Prints the environment the program needs, one KEY=VALUE a line,
// then an empty line.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
const rawPublic = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
const keyId = crypto.randomBytes(8);
const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, rawPublic]).toString('base64');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-tool-host-'));
fs.mkdirSync(path.join(dir, 'fake', 'bin'), { recursive: true });
fs.writeFileSync(path.join(dir, 'fake', 'bin', 'fake'), `#!/bin/sh
[ "$1" = base-arg ] || exit 9
shift
case "$1" in
  cat) cat ;;
  env) printf '%s\\n' "$VELK_PLUGIN_ID" ;;
  sleep) exec sleep 1000 ;;
esac
`, { mode: 0o644 });
execFileSync('tar', ['czf', path.join(dir, 'fake.tar.gz'), '-C', dir, 'fake']);
const archive = fs.readFileSync(path.join(dir, 'fake.tar.gz'));

function sign(bytes) {
  const digest = crypto.createHash('blake2b512').update(bytes).digest();
  const signature = crypto.sign(null, digest, privateKey);
  const comment = 'timestamp:0\tfile:catalog.json';
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
  const file = `untrusted comment: signature from a throw-away key\n${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

let catalog = '';
const server = http.createServer((req, res) => {
  const send = (type, body) => {
    res.writeHead(200, { 'Content-Type': type });
    res.end(body);
  };
  switch (req.url) {
    case '/tools/catalog.json': return send('application/json', catalog);
    case '/tools/catalog.json.sig': return send('text/plain', sign(Buffer.from(catalog)));
    case '/tools/fake/1.0.0/fake.tar.gz': return send('application/gzip', archive);
    default:
      res.writeHead(404);
      return res.end();
  }
});
server.listen(0, '127.0.0.1', () => {
  const base = `http://127.0.0.1:${server.address().port}/`;
  catalog = JSON.stringify({
    schemaVersion: 1,
    revoked: [],
    tools: [{
      id: 'fake', name: 'Fake', version: '1.0.0', license: 'MIT', risk: 'execute', resolve: 'bundled',
      platforms: {
        'linux-x64': {
          url: `${base}tools/fake/1.0.0/fake.tar.gz`,
          sha256: crypto.createHash('sha256').update(archive).digest('hex'),
          size: archive.length, archive: 'tar.gz', entry: 'fake/bin/fake', baseArgs: ['base-arg'],
        },
      },
    }],
  });
  process.stdout.write(`VELK_TEST_TOOLS_BASE=${base}\nVELK_TEST_TOOLS_KEY=${keyLine}\n\n`);
});
process.on('SIGTERM', () => {
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
});
