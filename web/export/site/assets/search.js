// The published site's search: MiniSearch over the section records, with a tokeniser
// that also indexes CJK characters and pairs, and a plain substring search as fallback.
(function () {
  'use strict';
  var doc = document;
  var script = doc.currentScript;
  var siteRoot = new URL('..', script && script.src ? script.src : location.href).href;
  var STOP_WORDS = ['的', '了', '吗', '呢', '是', '我', '你', '在', '和', '与', '或', '怎么', '如何', '怎样', '什么', '为什么', '可以', '能不能', '是否', '哪里'];
  var stop = {};
  STOP_WORDS.forEach(function (word) { stop[word] = true; });
  var MAX_HITS = 20;
  var BONUS = 100;
  var SPLIT = /[\s\p{P}\p{S}]+/u;
  var CJK_RUN = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u{20000}-\u{2ebef}]+/gu;
  var segmenter = null;
  try {
    if (typeof Intl !== 'undefined' && Intl.Segmenter) segmenter = new Intl.Segmenter('zh', { granularity: 'word' });
  } catch (e) { segmenter = null; }

  function tokenize(text) {
    var out = [];
    String(text || '').toLowerCase().split(SPLIT).forEach(function (part) {
      if (!part) return;
      if (segmenter) {
        Array.from(segmenter.segment(part)).forEach(function (s) {
          if (s.isWordLike !== false && s.segment.trim()) out.push(s.segment);
        });
      } else {
        out.push(part);
      }
      var runs = part.match(CJK_RUN) || [];
      runs.forEach(function (run) {
        var chars = Array.from(run);
        if (chars.length === 1) { out.push(chars[0]); return; }
        for (var i = 0; i + 1 < chars.length; i++) out.push(chars[i] + chars[i + 1]);
      });
    });
    var seen = {};
    return out.filter(function (token) {
      if (!token || stop[token] || seen[token]) return false;
      seen[token] = true;
      return true;
    });
  }

  var records = [];
  var index = null;
  var ready = fetch(siteRoot + 'assets/search-index.json')
    .then(function (response) { if (!response.ok) throw new Error('HTTP ' + response.status); return response.json(); })
    .then(function (list) {
      records = Array.isArray(list) ? list : [];
      if (typeof MiniSearch !== 'function') return;
      index = new MiniSearch({
        fields: ['title', 'heading', 'text'],
        storeFields: ['page', 'title', 'heading', 'anchor', 'text'],
        tokenize: tokenize,
        searchOptions: { boost: { title: 3, heading: 2 }, prefix: true, fuzzy: 0.15, combineWith: 'OR' },
      });
      index.addAll(records);
    })
    .catch(function (error) { console.warn('[site] search index unavailable', error); });

  function compact(text) { return String(text || '').replace(/\s+/g, '').toLowerCase(); }

  function substringSearch(query) {
    var q = query.toLowerCase();
    var hits = [];
    records.forEach(function (record) {
      var score = 0;
      if (String(record.title || '').toLowerCase().indexOf(q) >= 0) score += 3;
      if (String(record.heading || '').toLowerCase().indexOf(q) >= 0) score += 2;
      if (String(record.text || '').toLowerCase().indexOf(q) >= 0) score += 1;
      if (score) hits.push(Object.assign({ score: score }, record));
    });
    return hits;
  }

  function search(query) {
    query = String(query || '').trim();
    if (!query) return [];
    var hits = index ? index.search(query) : [];
    if (!hits.length) hits = substringSearch(query);
    var whole = compact(query);
    hits = hits.map(function (hit) {
      var bonus = compact((hit.title || '') + (hit.heading || '') + (hit.text || '')).indexOf(whole) >= 0 ? BONUS : 0;
      return Object.assign({}, hit, { score: (hit.score || 0) + bonus });
    });
    hits.sort(function (a, b) { return b.score - a.score; });
    return hits.slice(0, MAX_HITS);
  }

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }
  function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

  function terms(query) {
    var list = [query.trim()].concat(query.trim().split(/\s+/)).filter(Boolean);
    return list.filter(function (term, i) { return list.indexOf(term) === i; });
  }

  function snippet(text, query) {
    text = String(text || '');
    var lower = text.toLowerCase();
    var at = -1;
    terms(query).some(function (term) { at = lower.indexOf(term.toLowerCase()); return at >= 0; });
    if (at < 0) at = 0;
    var start = Math.max(0, at - 36);
    var end = Math.min(text.length, at + 90);
    if (start > 0) {
      var space = text.indexOf(' ', start);
      if (space >= 0 && space < at && space - start <= 24) start = space + 1;
    }
    if (end < text.length) {
      var last = text.lastIndexOf(' ', end);
      if (last > at && last - at >= 80) end = last;
    }
    return (start > 0 ? '…' : '') + text.slice(start, end) + (end < text.length ? '…' : '');
  }

  function highlight(text, query) {
    var parts = terms(query).map(function (term) { return escapeRegExp(escapeHtml(term)); })
      .sort(function (a, b) { return b.length - a.length; });
    var html = escapeHtml(text);
    if (!parts.length) return html;
    return html.replace(new RegExp('(' + parts.join('|') + ')', 'gi'), '<mark>$1</mark>');
  }

  // The dialog.
  var box = doc.querySelector('.site-search');
  var input = box && box.querySelector('.site-search-input');
  var list = box && box.querySelector('.site-search-results');
  var selected = 0;
  var shown = [];

  function hitUrl(hit) { return siteRoot + hit.page + (hit.anchor ? '#' + encodeURIComponent(hit.anchor) : ''); }

  function render() {
    if (!list || !input) return;
    var query = input.value;
    shown = search(query);
    selected = 0;
    if (!query.trim()) { list.innerHTML = ''; return; }
    if (!shown.length) { list.innerHTML = '<div class="site-search-empty">没有匹配的文档</div>'; return; }
    list.innerHTML = shown.map(function (hit, i) {
      var label = hit.heading ? hit.title + ' · ' + hit.heading : hit.title;
      return '<a class="site-search-hit' + (i === 0 ? ' is-selected' : '') + '" role="option" href="' + escapeHtml(hitUrl(hit)) + '">'
        + '<span class="site-search-hit-title">' + highlight(label, query) + '</span>'
        + '<span class="site-search-hit-text">' + highlight(snippet(hit.text, query), query) + '</span></a>';
    }).join('');
  }

  function select(next) {
    if (!list || !shown.length) return;
    selected = (next + shown.length) % shown.length;
    Array.prototype.forEach.call(list.children, function (child, i) { child.classList.toggle('is-selected', i === selected); });
    var current = list.children[selected];
    if (current && current.scrollIntoView) current.scrollIntoView({ block: 'nearest' });
  }

  function open() {
    if (!box) return;
    box.hidden = false;
    doc.documentElement.classList.add('search-open');
    if (input) { input.focus(); input.select(); }
    ready.then(render);
  }
  function close() {
    if (!box) return;
    box.hidden = true;
    doc.documentElement.classList.remove('search-open');
  }

  if (box && input) {
    input.addEventListener('input', render);
    input.addEventListener('keydown', function (event) {
      if (event.isComposing) return;
      if (event.key === 'ArrowDown') { event.preventDefault(); select(selected + 1); }
      else if (event.key === 'ArrowUp') { event.preventDefault(); select(selected - 1); }
      else if (event.key === 'Enter') {
        event.preventDefault();
        if (shown[selected]) { close(); location.href = hitUrl(shown[selected]); }
      }
    });
    box.addEventListener('mousedown', function (event) { if (event.target === box) close(); });
    Array.prototype.forEach.call(doc.querySelectorAll('.site-search-button'), function (button) { button.addEventListener('click', open); });
  }
  doc.addEventListener('keydown', function (event) {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'k' || event.key === 'K')) {
      event.preventDefault();
      if (box && !box.hidden) close(); else open();
      return;
    }
    if (event.key === 'Escape' && box && !box.hidden) { event.preventDefault(); close(); }
  });

  window.VelkSiteSearch = { tokenize: tokenize, search: search, snippet: snippet, ready: ready };
})();
