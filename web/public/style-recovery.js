// Repairs a page whose hashed style sheet has gone missing (an old service worker still serving
// the previous deployment's HTML): unregister the service workers and reload, once per session.
(function () {
  'use strict';
  var KEY = 'velk.style-reload';
  window.addEventListener('error', function (event) {
    var target = event.target;
    if (!target || target.tagName !== 'LINK' || String(target.rel).toLowerCase() !== 'stylesheet') return;
    if (navigator.onLine === false) return;
    try {
      if (sessionStorage.getItem(KEY)) return;
      sessionStorage.setItem(KEY, '1');
    } catch (e) {
      return;
    }
    var done = function () { location.reload(); };
    if (!('serviceWorker' in navigator) || !navigator.serviceWorker.getRegistrations) { done(); return; }
    navigator.serviceWorker.getRegistrations()
      .then(function (regs) { return Promise.all(regs.map(function (r) { return r.unregister(); })); })
      .then(done, done);
  }, true);
})();
