// The published site's page behaviour: rail, tables, header, lightbox, drawer, outline
// tracking, theme switch, code bars, tick tips and the local graph.
(function () {
  'use strict';
  var doc = document;
  var root = doc.documentElement;
  var RAIL_KEY = 'velk.site-rail';
  var THEME_KEY = 'velk.site-theme';
  var SMALL = '(max-width: 1199px)';
  var HEADER_SMALL = '(max-width: 820px)';

  function store(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* storage may be off */ }
  }
  function matches(query) {
    return !!(window.matchMedia && window.matchMedia(query).matches);
  }
  function $(selector) { return doc.querySelector(selector); }
  function $$(selector) { return Array.prototype.slice.call(doc.querySelectorAll(selector)); }

  // Apple platforms show the search key as ⌘K.
  if (/Mac|iPhone|iPad|iPod/.test(navigator.platform || navigator.userAgent)) {
    $$('.site-kbd').forEach(function (kbd) { kbd.textContent = '⌘K'; });
  }

  // Rail: stored on wide screens; an overlay with a backdrop on small ones.
  var railToggle = $('.site-rail-toggle');
  function railOverlay(open) {
    root.classList.toggle('rail-closed', !open);
    root.classList.toggle('rail-overlay', open);
  }
  if (railToggle) {
    railToggle.addEventListener('click', function () {
      var open = root.classList.contains('rail-closed');
      if (matches(SMALL)) { railOverlay(open); return; }
      root.classList.toggle('rail-closed', !open);
      store(RAIL_KEY, open ? 'open' : 'closed');
    });
    var railBackdrop = $('.site-rail-backdrop');
    if (railBackdrop) railBackdrop.addEventListener('click', function () { railOverlay(false); });
    if (window.matchMedia) {
      var railQuery = window.matchMedia(SMALL);
      var onRailQuery = function () {
        root.classList.remove('rail-overlay');
        if (railQuery.matches) { root.classList.add('rail-closed'); return; }
        var stored = null;
        try { stored = localStorage.getItem(RAIL_KEY); } catch (e) { /* ignore */ }
        root.classList.toggle('rail-closed', stored === 'closed');
      };
      if (railQuery.addEventListener) railQuery.addEventListener('change', onRailQuery);
      else if (railQuery.addListener) railQuery.addListener(onRailQuery);
    }
  }

  // Navigation drawer on small screens.
  var navToggle = $('.site-nav-toggle');
  function drawer(open) { root.classList.toggle('nav-open', open); }
  if (navToggle) navToggle.addEventListener('click', function () { drawer(!root.classList.contains('nav-open')); });
  var navBackdrop = $('.site-nav-backdrop');
  if (navBackdrop) navBackdrop.addEventListener('click', function () { drawer(false); });
  $$('.site-nav a').forEach(function (link) { link.addEventListener('click', function () { drawer(false); }); });

  // Tables pin their first column when they scroll sideways and it is narrow enough.
  function pinTables() {
    $$('.site-table-wrap').forEach(function (wrap) {
      var table = wrap.querySelector('table');
      var cell = table && table.querySelector('tr > *');
      var scrolls = table && table.scrollWidth > wrap.clientWidth + 1;
      wrap.classList.toggle('pin-first', !!(scrolls && cell && cell.getBoundingClientRect().width <= wrap.clientWidth * 0.4));
    });
  }
  pinTables();
  window.addEventListener('resize', pinTables);
  if (doc.fonts && doc.fonts.ready) doc.fonts.ready.then(pinTables);

  // The header hides while scrolling down on small screens.
  var header = $('.site-header');
  var lastY = window.scrollY;
  window.addEventListener('scroll', function () {
    var y = window.scrollY;
    if (!header || Math.abs(y - lastY) < 4) return;
    var hide = matches(HEADER_SMALL) && y > lastY && y > 80;
    header.classList.toggle('is-hidden', hide);
    lastY = y;
  }, { passive: true });

  // Image lightbox.
  var lightbox = null;
  function closeLightbox() {
    if (lightbox) { lightbox.remove(); lightbox = null; }
  }
  doc.addEventListener('click', function (event) {
    var img = event.target instanceof Element ? event.target.closest('#write img') : null;
    if (!img || img.closest('a') || img.closest('.site-preview')) return;
    closeLightbox();
    lightbox = doc.createElement('div');
    lightbox.className = 'site-lightbox';
    var large = doc.createElement('img');
    large.src = img.currentSrc || img.src;
    large.alt = img.alt || '';
    var close = doc.createElement('button');
    close.type = 'button';
    close.className = 'site-lightbox-close';
    close.textContent = '×';
    close.setAttribute('aria-label', '关闭');
    lightbox.append(large, close);
    lightbox.addEventListener('click', function (e) { if (e.target !== large) closeLightbox(); });
    doc.body.append(lightbox);
  });

  doc.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape') return;
    if (lightbox) { closeLightbox(); return; }
    if (root.classList.contains('rail-overlay')) railOverlay(false);
    if (root.classList.contains('nav-open')) drawer(false);
  });

  // Outline tracking: the last entry whose heading is near the top is current.
  var tracked = $$('.site-outline-link, .site-tick');
  function track() {
    var current = null;
    tracked.forEach(function (link) {
      var target = doc.getElementById(link.getAttribute('data-target') || '');
      if (target && target.getBoundingClientRect().top <= 120) current = link.getAttribute('data-target');
    });
    tracked.forEach(function (link) { link.classList.toggle('is-current', current !== null && link.getAttribute('data-target') === current); });
  }
  if (tracked.length) {
    window.addEventListener('scroll', track, { passive: true });
    track();
  }

  // Light and dark style sheets.
  var themeToggle = $('.site-theme-toggle');
  if (themeToggle) {
    themeToggle.addEventListener('click', function () {
      var dark = !root.classList.contains('site-dark');
      var light = doc.getElementById('site-theme-light');
      var darkSheet = doc.getElementById('site-theme-dark');
      if (light) light.media = dark ? 'not all' : 'all';
      if (darkSheet) darkSheet.media = dark ? 'all' : 'not all';
      root.classList.toggle('site-dark', dark);
      store(THEME_KEY, dark ? 'dark' : 'light');
      drawGraph();
    });
  }

  // Code blocks get a bar with their language and a copy button.
  function copyText(text) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      return navigator.clipboard.writeText(text).catch(function () { return copyWithTextArea(text); });
    }
    return copyWithTextArea(text);
  }
  function copyWithTextArea(text) {
    var area = doc.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    doc.body.append(area);
    area.select();
    try { doc.execCommand('copy'); } finally { area.remove(); }
    return Promise.resolve();
  }
  $$('#write pre.md-fences').forEach(function (pre) {
    if (pre.previousElementSibling && pre.previousElementSibling.classList.contains('site-code-bar')) return;
    var bar = doc.createElement('div');
    bar.className = 'site-code-bar';
    var lang = doc.createElement('span');
    lang.className = 'site-code-lang';
    lang.textContent = pre.getAttribute('lang') || '';
    var button = doc.createElement('button');
    button.type = 'button';
    button.className = 'site-code-copy';
    button.textContent = '复制';
    button.addEventListener('click', function () {
      var code = pre.querySelector('code');
      copyText((code || pre).textContent || '').then(function () {
        button.textContent = '已复制';
        setTimeout(function () { button.textContent = '复制'; }, 1200);
      });
    });
    bar.append(lang, button);
    pre.parentNode.insertBefore(bar, pre);
  });

  // Tick tips.
  var tip = null;
  function hideTip() { if (tip) { tip.remove(); tip = null; } }
  $$('.site-tick').forEach(function (tick) {
    function show() {
      hideTip();
      tip = doc.createElement('div');
      tip.className = 'site-tick-tip';
      tip.textContent = tick.getAttribute('data-title') || '';
      var box = tick.getBoundingClientRect();
      tip.style.top = Math.round(box.top + box.height / 2) + 'px';
      tip.style.right = Math.round(window.innerWidth - box.left + 8) + 'px';
      doc.body.append(tip);
    }
    tick.addEventListener('mouseenter', show);
    tick.addEventListener('focus', show);
    tick.addEventListener('mouseleave', hideTip);
    tick.addEventListener('blur', hideTip);
  });
  window.addEventListener('scroll', hideTip, { passive: true });

  // The local graph.
  var GRAPH_W = 236;
  var GRAPH_H = 186;
  var MAX_NODES = 16;
  var graphView = $('.site-graph-view');
  var graphData = null;
  try {
    var dataElement = doc.getElementById('site-local-graph');
    graphData = dataElement ? JSON.parse(dataElement.textContent || 'null') : null;
  } catch (e) { graphData = null; }

  function graphLayout(data) {
    var nodes = data.nodes.slice(0, MAX_NODES);
    var ids = {};
    nodes.forEach(function (node) { ids[node.id] = true; });
    var edges = data.edges.filter(function (edge) { return ids[edge[0]] && ids[edge[1]]; });
    var cx = GRAPH_W / 2;
    var cy = GRAPH_H / 2;
    var others = nodes.length - 1;
    var placed = nodes.map(function (node, i) {
      if (i === 0) return { node: node, x: cx, y: cy, r: 6.5 };
      var angle = -Math.PI / 2 + (2 * Math.PI * (i - 1)) / others;
      return { node: node, x: cx + 74 * Math.cos(angle), y: cy + 62 * Math.sin(angle), r: 4.5 };
    });
    return { nodes: placed, edges: edges };
  }

  function drawGraph() {
    if (!graphView || !graphData) return;
    graphView.textContent = '';
    if (!graphData.nodes || graphData.nodes.length < 2) {
      var empty = doc.createElement('p');
      empty.className = 'site-graph-empty';
      empty.textContent = '还没有关联文档';
      graphView.append(empty);
      return;
    }
    var NS = 'http://www.w3.org/2000/svg';
    var layout = graphLayout(graphData);
    var byId = {};
    layout.nodes.forEach(function (p) { byId[p.node.id] = p; });
    var svg = doc.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + GRAPH_W + ' ' + GRAPH_H);
    svg.setAttribute('class', 'site-graph-svg');
    var lines = layout.edges.map(function (edge) {
      var a = byId[edge[0]];
      var b = byId[edge[1]];
      var line = doc.createElementNS(NS, 'line');
      line.setAttribute('x1', a.x); line.setAttribute('y1', a.y);
      line.setAttribute('x2', b.x); line.setAttribute('y2', b.y);
      line.setAttribute('class', 'site-graph-edge');
      svg.append(line);
      return { edge: edge, el: line };
    });
    var many = layout.nodes.length > 8;
    var groups = layout.nodes.map(function (p, i) {
      var g = doc.createElementNS(NS, 'g');
      g.setAttribute('class', 'site-graph-node' + (i === 0 ? ' is-centre' : ''));
      g.setAttribute('tabindex', '0');
      var circle = doc.createElementNS(NS, 'circle');
      circle.setAttribute('cx', p.x); circle.setAttribute('cy', p.y); circle.setAttribute('r', p.r);
      var label = doc.createElementNS(NS, 'text');
      label.setAttribute('x', p.x); label.setAttribute('y', p.y + p.r + 10);
      label.setAttribute('text-anchor', 'middle');
      label.textContent = Array.from(p.node.title || '').slice(0, 6).join('');
      if (many && i !== 0) label.setAttribute('class', 'is-quiet');
      var title = doc.createElementNS(NS, 'title');
      title.textContent = p.node.title || '';
      g.append(title, circle, label);
      g.addEventListener('click', function () { if (i !== 0) location.href = p.node.url; });
      g.addEventListener('mouseenter', function () { highlight(p.node.id); });
      g.addEventListener('mouseleave', function () { highlight(null); });
      svg.append(g);
      return { id: p.node.id, el: g };
    });
    function highlight(id) {
      var near = {};
      if (id !== null) {
        near[id] = true;
        layout.edges.forEach(function (edge) {
          if (edge[0] === id) near[edge[1]] = true;
          if (edge[1] === id) near[edge[0]] = true;
        });
      }
      svg.classList.toggle('is-hovering', id !== null);
      groups.forEach(function (g) {
        g.el.classList.toggle('is-near', id !== null && !!near[g.id]);
        g.el.classList.toggle('is-dim', id !== null && !near[g.id]);
      });
      lines.forEach(function (l) {
        var touches = id !== null && (l.edge[0] === id || l.edge[1] === id);
        l.el.style.opacity = id === null || touches ? '' : '0.18';
      });
    }
    graphView.append(svg);
  }
  drawGraph();

  window.VelkSite = { graphLayout: graphLayout, pinTables: pinTables };
})();
