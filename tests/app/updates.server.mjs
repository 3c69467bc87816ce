// A loopback update feed for the in-app update test: a throw-away minisign key (Ed25519,
// BLAKE2b-512 prehashed "ED" form), the desktop feed, the rollout manifest, the release
// notes and a package. Prints the environment the program needs, one KEY=VALUE a line,
// then an empty line. GET /tamper makes the served package differ from its signature.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
const rawPublic = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
const keyId = crypto.randomBytes(8);
const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, rawPublic]).toString('base64')}\n`;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-update-feed-'));
const keyPath = path.join(dir, 'key.b64');
fs.writeFileSync(keyPath, Buffer.from(keyFile).toString('base64'));

const packageBytes = Buffer.from('a package that is downloaded and verified, never installed by the test');
const digest = crypto.createHash('blake2b512').update(packageBytes).digest();
const signature = crypto.sign(null, digest, privateKey);
const comment = 'timestamp:0\tfile:velk.tar.gz';
const globalSignature = crypto.sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
const signatureFile = `untrusted comment: signature from a throw-away key\n${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\ntrusted comment: ${comment}\n${globalSignature.toString('base64')}\n`;

let tampered = false;
const server = http.createServer((req, res) => {
  const base = `http://127.0.0.1:${server.address().port}/`;
  const json = (value) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(value));
  };
  switch (req.url) {
    case '/updates/free.json':
      return json({
        version: '9.9.9',
        notes: 'Loopback release',
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}velk.tar.gz`, signature: Buffer.from(signatureFile).toString('base64') } },
      });
    case '/updates/latest.json':
      return json({ version: '9.9.9', rollout: 100 });
    case '/updates/notes.json':
      return json({ free: { '9.9.9': 'Loopback release', '0.1.17': 'This build' } });
    case '/velk.tar.gz': {
      const body = Buffer.from(packageBytes);
      if (tampered) body[0] ^= 1;
      res.writeHead(200, { 'Content-Type': 'application/gzip' });
      return res.end(body);
    }
    case '/tamper':
      tampered = true;
      return json({ tampered });
    default:
      res.writeHead(404);
      return res.end();
  }
});
server.listen(0, '127.0.0.1', () => {
  const origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_UPDATE_BASE=${origin}/\nVELK_TEST_UPDATE_KEY=${keyPath}\nVELK_TEST_HTTP_ORIGIN=${origin}\n\n`);
});
process.on('SIGTERM', () => {
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
});
