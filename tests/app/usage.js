// Usage statistics and feedback against a loopback stand-in of the API server
// (usage.server.mjs): the first run only sets the baseline, a later day sends the increase,
// and a feedback message with diagnostics arrives and is listed under "My feedback".
const app = window.velkApp;

/** Writes a key of the page's key-value store directly (the report day of a past run). */
async function setKv(key, value) {
  const db = await new Promise((resolve, reject) => {
    const request = indexedDB.open('velk');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(value, key);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

test('the first run sends nothing; a later day sends the increase once', async () => {
  await until(() => app.usage.origin.startsWith('http://127.0.0.1:'));
  equal(await app.usage.report(), 'baseline');
  app.usage.store.record('uri_action', { kind: 'open', path: '/home/someone/secret.md' });
  equal(await app.usage.report(), 'reported-today');
  await setKv('telemetry:usage-day:v1', '2000-01-01');
  equal(await app.usage.report(), 'sent');
  equal(await app.usage.report(), 'reported-today');
});

test('a feedback message with diagnostics arrives and is listed under My feedback', async () => {
  const opened = app.openFeedback();
  await until(() => document.querySelector('.modal-feedback .feedback-content'));
  document.querySelector('.feedback-content').value = 'The table jumps when I scroll';
  ok(document.querySelector('.feedback-diag').checked, 'diagnostics ticked by default');
  document.querySelector('.feedback-form').requestSubmit();
  await opened;
  await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Received. Thank you! Ticket #T1')));
  const again = app.openFeedback();
  await until(() => document.querySelector('.modal-feedback'));
  ok(document.querySelector('.feedback-content').value === '', 'the sent draft is gone');
  document.querySelectorAll('.feedback-tab')[1].click();
  await until(() => document.querySelector('.feedback-ticket'));
  ok(document.querySelector('.feedback-ticket').textContent.includes('The table jumps when I scroll'), 'listed');
  equal(document.querySelector('.feedback-ticket-status').className, 'feedback-ticket-status is-triaged');
  document.querySelector('.modal-feedback .modal-close').click();
  await again;
});
