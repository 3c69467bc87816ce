// A loopback stand-in for the account service over HTTPS with a certificate of its own test
// CA (made with openssl). It checks the PKCE verifier against the challenge the test hands
// over inside the code ("c-<challenge>"), answers the token and user endpoints, and prints
// the environment the program needs (its origin and the CA file), then an empty line.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerJson as answer, readBody as read } from './fixture-http.mjs';

const dir = mkdtempSync(join(tmpdir(), 'velk-dilmo-ca-'));
const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
openssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Velk Test CA',
  '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
openssl('req', ...ec, '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', '/CN=127.0.0.1');
writeFileSync(join(dir, 'leaf.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
openssl('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'leaf.pem', '-days', '2', '-extfile', 'leaf.ext');

const base64url = (bytes) => Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

const server = https.createServer({ key: readFileSync(join(dir, 'leaf.key')), cert: readFileSync(join(dir, 'leaf.pem')) }, async (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  if (req.method === 'POST' && url.pathname === '/api/v1/oauth/token') {
    if (req.headers['content-type'] !== 'application/x-www-form-urlencoded') return answer(res, 415, {});
    const form = new URLSearchParams(await read(req));
    if (form.get('grant_type') !== 'authorization_code' || form.get('redirect_uri') !== 'velk://auth' || !/^[a-z]{5}_[0-9a-f]{32}$/.test(form.get('client_id') ?? '')) {
      return answer(res, 400, { error: 'invalid_request' });
    }
    const challenge = (form.get('code') ?? '').replace(/^c-/, '');
    if (base64url(createHash('sha256').update(form.get('code_verifier') ?? '').digest()) !== challenge) return answer(res, 400, { error: 'invalid_grant' });
    return answer(res, 200, { access_token: 'at-secret-1', refresh_token: 'rt-secret-1', expires_in: 3600, token_type: 'Bearer' });
  }
  if (req.method === 'GET' && url.pathname === '/api/v1/oauth/userinfo') {
    if (req.headers.authorization !== 'Bearer at-secret-1') return answer(res, 401, {});
    return answer(res, 200, { sub: 'u-1', name: 'Lin Test', email: 'lin@example.org', ai_token: 'ai-secret-1', ai_quota: { left: 10 }, role: 'member' });
  }
  return answer(res, 404, {});
});
server.listen(0, '127.0.0.1', () => {
  const origin = `https://127.0.0.1:${server.address().port}`;
  process.stdout.write(`VELK_TEST_DILMO_ORIGIN=${origin}\nVELK_TEST_DILMO_CA=${join(dir, 'ca.pem')}\n\n`);
});
const stop = () => {
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
