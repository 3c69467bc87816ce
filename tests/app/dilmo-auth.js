// A whole sign-in to the account service against its loopback stand-in (dilmo-auth.server.mjs):
// the hidden command opens the authorisation address in the (stub) browser, the browser's
// velk://auth link arrives as a second launch would hand it over, the status is signed in, no
// token reaches the native logs, and sign-out clears it.
const app = window.velkApp;
const ipc = window.__VELK_IPC__;
const toasts = () => [...document.querySelectorAll('.toast')];
const toastWith = (text) => toasts().find((t) => t.textContent.includes(text));

test('signing in through the browser and a velk://auth link, then signing out', async () => {
  equal(await ipc.invoke('dilmo_auth_status'), { signed_in: false, user: null, expires_at: null, reason: null }, 'fresh profile');

  ok(app.run('dilmo.signIn'), 'the hidden command runs');
  await until(() => toastWith('No callback?'));
  // The stub browser: the request the page keeps stands for the address it opened.
  const pending = JSON.parse(localStorage.getItem('velk.dilmo.oauth'));
  ok(/^[\w-]{43}$/.test(pending.verifier) && /^[\w-]{22}$/.test(pending.state), 'pending request');
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(pending.verifier)));
  const challenge = btoa(String.fromCharCode(...digest)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

  // The browser comes back: the stand-in checks the verifier against this challenge.
  const code = `c-${challenge}`;
  const link = `velk://auth/?code=${encodeURIComponent(code)}&state=${encodeURIComponent(pending.state)}`;
  await ipc.invoke('__test_emit', { event: 'velk:open-uri', payload: link });
  await until(() => toastWith('Signed in to Dilmo: Lin Test'), 8000);
  await until(() => !toastWith('No callback?'));  // the waiting notice is dismissed

  const status = await ipc.invoke('dilmo_auth_status');
  equal(status.signed_in, true, 'signed in');
  equal(status.user, { sub: 'u-1', name: 'Lin Test', email: 'lin@example.org', ai_token: 'ai-secret-1', ai_quota: { left: 10 } }, 'user record');
  ok(status.expires_at > Date.now() / 1000 + 3500, 'an hour from now');
  equal(localStorage.getItem('velk.dilmo.oauth'), null, 'pending request cleared');

  const logs = `${await ipc.invoke('read_native_perf')}\n${await ipc.invoke('read_native_diagnostics')}`;
  for (const secret of ['at-secret-1', 'rt-secret-1', 'ai-secret-1', code]) ok(!logs.includes(secret), `no ${secret.slice(0, 12)} in the native logs`);

  // The same link again: the request was used up.
  await ipc.invoke('__test_emit', { event: 'velk:open-uri', payload: link });
  await until(() => toastWith('登录请求已过期，请重新登录'));

  const out = app.dilmoLogout();
  const confirmButton = await until(() => [...document.querySelectorAll('.modal-confirm .modal-buttons button')].find((b) => b.textContent === 'Sign out'));
  confirmButton.click();
  equal(await out, true, 'signed out');
  equal(await ipc.invoke('dilmo_auth_status'), { signed_in: false, user: null, expires_at: null, reason: null }, 'signed out status');
});
