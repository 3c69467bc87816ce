// What the phone-browser tests share: failure counting, the share host process and Debian's
// Chromium as a phone's browser.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

/** `check(ok, message)` prints a failure; `failures()` counts them. */
export function checker() {
  let failures = 0;
  return {
    check(ok, message) {
      if (ok) return;
      failures++;
      console.log(`FAIL ${message}`);
    },
    failures: () => failures,
  };
}

/**
 * Starts a share host (build/tests/phone/<binary>) on a loopback address. Answers its pairing
 * address, `command(line)` (resolves with the host's answer line) and `stop()`.
 */
export async function startHost(binary, ip, root, dataDir) {
  const host = spawn(`build/tests/phone/${binary}`, [ip, root, dataDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  const nextLine = () =>
    new Promise((resolve, reject) => {
      lines.once('line', resolve);
      host.once('exit', (code) => reject(new Error(`host exited with ${code}`)));
    });
  const url = await nextLine();
  return {
    url,
    command(line) {
      const answered = nextLine();
      host.stdin.write(`${line}\n`);
      return answered;
    },
    stop() {
      host.stdin.end();
      return new Promise((resolve) => host.once('exit', resolve));
    },
  };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
