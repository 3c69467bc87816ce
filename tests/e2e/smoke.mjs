// Black-box flow through WebKitWebDriver: start the program under automation, see its
// page, run a command through the page's bridge, and close the session.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import net from 'node:net';
import { resolve } from 'node:path';
import WebDriver from 'webdriver';

const binary = process.env.VELK_TEST_BIN ?? resolve(import.meta.dirname, '../../build/velk-test');

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  return port;
}

async function waitForPort(port, deadline) {
  while (Date.now() < deadline) {
    const ok = await new Promise((done) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); done(true); });
      socket.on('error', () => done(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

const results = [];
const check = (name, ok, detail = '') => {
  results.push(ok);
  console.log(`${ok ? 'ok' : 'FAIL'} ${name}${ok ? '' : ': ' + detail}`);
};

const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'inherit' });
let session;
try {
  await waitForPort(port, Date.now() + 15000);
  session = await WebDriver.newSession({
    hostname: '127.0.0.1',
    port,
    logLevel: 'warn',
    connectionRetryCount: 0,
    capabilities: {
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    },
  });
  const title = await session.getTitle();
  check('the main page is shown', title === 'Velk', `title ${JSON.stringify(title)}`);
  const url = await session.getUrl();
  check('served from the asset scheme', url.startsWith('app://localhost/'), url);
  const app = await session.findElement('css selector', '#app');
  check('the application root exists', Boolean(app && Object.values(app)[0]));
  const flags = await session.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; window.__VELK_IPC__.invoke("startup_flags", {}).then(done, (e) => done({ error: String(e) }));',
    [],
  );
  check('a command answers through the page', flags && flags.safeMode === false && flags.portable === false,
    JSON.stringify(flags));
} catch (error) {
  check('webdriver session', false, error && error.message ? error.message : String(error));
} finally {
  if (session) await session.deleteSession().catch(() => {});
  driver.kill();
}
const failed = results.filter((r) => !r).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
