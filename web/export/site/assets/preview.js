// Hover previews: holding Ctrl or Cmd over a link to another page of the site shows
// that page's content in a card. Pages are fetched once; a failed fetch shows nothing.
(function () {
  'use strict';
  var doc = document;
  var SHOW_MS = 300;
  var HIDE_MS = 160;
  var PAGE_LINK = /^(?![a-z][a-z0-9+.-]*:|\/\/|#)[^?#]*\.html(?:#.*)?$/i;
  var cache = {};
  var card = null;
  var pendingLink = null;
  var showTimer = 0;
  var hideTimer = 0;
  var modifier = false;

  function pageOf(url) {
    if (!cache[url]) {
      cache[url] = fetch(url).then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.text();
      }).then(function (html) {
        return new DOMParser().parseFromString(html, 'text/html');
      });
      cache[url].catch(function () { /* shown as nothing */ });
    }
    return cache[url];
  }

  function hide() {
    clearTimeout(showTimer);
    clearTimeout(hideTimer);
    pendingLink = null;
    if (card) { card.remove(); card = null; }
  }
  function hideSoon() {
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hide, HIDE_MS);
  }

  function place(element, link) {
    var box = link.getBoundingClientRect();
    var width = Math.min(420, window.innerWidth - 16);
    element.style.width = width + 'px';
    element.style.left = Math.max(8, Math.min(box.left, window.innerWidth - width - 8)) + 'px';
    var below = window.innerHeight - box.bottom;
    if (below >= 368 || below >= box.top) element.style.top = (box.bottom + 6) + 'px';
    else element.style.top = Math.max(8, box.top - 6 - Math.min(360, element.offsetHeight || 360)) + 'px';
  }

  function show(link) {
    var href = link.getAttribute('href') || '';
    var url = new URL(href, location.href);
    var fragment = decodeURIComponent(url.hash.slice(1));
    url.hash = '';
    pageOf(url.href).then(function (page) {
      if (pendingLink !== link) return;
      var write = page.getElementById('write');
      if (!write) return;
      var content = write.cloneNode(true);
      content.removeAttribute('id');
      Array.prototype.forEach.call(content.querySelectorAll('.md-toc, script'), function (el) { el.remove(); });
      hide();
      card = doc.createElement('div');
      card.className = 'site-preview';
      var head = doc.createElement('div');
      head.className = 'site-preview-head';
      var title = doc.createElement('strong');
      var first = write.querySelector('h1, h2, h3');
      title.textContent = first ? first.textContent : (page.title || '');
      var path = doc.createElement('span');
      path.className = 'site-preview-path';
      path.textContent = href.replace(/#.*$/, '');
      var open = doc.createElement('a');
      open.className = 'site-preview-open';
      open.href = href;
      open.textContent = '打开';
      head.append(title, path, open);
      var body = doc.createElement('div');
      body.className = 'site-preview-body';
      body.append(content);
      var foot = doc.createElement('div');
      foot.className = 'site-preview-foot';
      foot.textContent = '单击链接打开 · Ctrl/Cmd+单击新标签 · Esc 关闭';
      card.append(head, body, foot);
      card.addEventListener('mouseenter', function () { clearTimeout(hideTimer); });
      card.addEventListener('mouseleave', hideSoon);
      doc.body.append(card);
      place(card, link);
      if (fragment) {
        var target = body.querySelector('[id="' + fragment.replace(/["\\]/g, '\\$&') + '"]');
        if (target) body.scrollTop = target.offsetTop - body.offsetTop;
      }
    }, function () { /* nothing to show */ });
  }

  function schedule(link) {
    clearTimeout(showTimer);
    pendingLink = link;
    showTimer = setTimeout(function () { if (pendingLink === link && modifier) show(link); }, SHOW_MS);
  }

  function siteLink(target) {
    var link = target instanceof Element ? target.closest('a[href]') : null;
    if (!link || (card && card.contains(link))) return null;
    return PAGE_LINK.test(link.getAttribute('href') || '') ? link : null;
  }

  var hovered = null;
  doc.addEventListener('mouseover', function (event) {
    if (event.pointerType && event.pointerType !== 'mouse') return;
    var link = siteLink(event.target);
    hovered = link;
    modifier = event.ctrlKey || event.metaKey;
    if (!link) return;
    clearTimeout(hideTimer);
    if (modifier) schedule(link);
  });
  doc.addEventListener('mouseout', function (event) {
    var link = siteLink(event.target);
    if (!link) return;
    if (event.relatedTarget instanceof Node && link.contains(event.relatedTarget)) return;
    hovered = null;
    if (pendingLink === link && !card) { clearTimeout(showTimer); pendingLink = null; }
    if (card) hideSoon();
  });
  doc.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') { hide(); return; }
    if (event.key === 'Control' || event.key === 'Meta') {
      modifier = true;
      if (hovered && !card) schedule(hovered);
    }
  });
  doc.addEventListener('keyup', function (event) {
    if (event.key !== 'Control' && event.key !== 'Meta') return;
    modifier = false;
    if (!card) { clearTimeout(showTimer); pendingLink = null; }
  });
  window.addEventListener('scroll', function (event) {
    if (card && event.target instanceof Node && card.contains(event.target)) return;
    hide();
  }, true);
})();
