// The page templates of the published site: note pages and the card index. Every text
// from the notes is HTML-escaped; embedded JSON cannot close its script element.
import { escapeHtml } from '../../editor';
import { PRODUCT_SITE } from '../html';
import type { FooterLink, OutlineEntry, SiteOptions } from './generator';
import { relativeUrl, scriptJson } from './notes';

export interface PageNote {
  path: string;
  page: string;
  title: string;
  html: string;
  outline: OutlineEntry[];
  description: string;
}

export interface SiteContext {
  options: SiteOptions;
  date: string;
  notes: readonly PageNote[];
}

export interface LocalGraph {
  nodes: { id: string; title: string; url: string }[];
  edges: [string, string][];
}

const DEFAULT_COLORS = { lightBg: '#fff', lightText: '#1f2328', darkBg: '#16181d', darkText: '#e6e6e6' };
const COLOR_RE = /^(?:#[0-9a-f]{3,8}|[a-z]+|(?:rgb|rgba|hsl|hsla)\([\d\s.,%/]+\))$/i;

function color(value: string | undefined, fallback: string): string {
  const text = value?.trim() ?? '';
  return COLOR_RE.test(text) ? text : fallback;
}

const esc = escapeHtml;

/** The start-up script: rail state, theme and the two style-sheet links, before the first paint. */
function startScript(root: string, hasDark: boolean): string {
  const light = `${root}assets/style.css`;
  const dark = `${root}assets/style-dark.css`;
  return `(function(){var d=document.documentElement,t=null,r=null;try{t=localStorage.getItem('velk.site-theme');r=localStorage.getItem('velk.site-rail')}catch(e){}`
    + `var mq=function(q){return !!(window.matchMedia&&window.matchMedia(q).matches)};`
    + `if(mq('(max-width: 1199px)')||r==='closed')d.classList.add('rail-closed');`
    + `var dark=${hasDark ? 'true' : 'false'}&&(t==='dark'||(!t&&mq('(prefers-color-scheme: dark)')));`
    + `if(dark)d.classList.add('site-dark');`
    + `document.write('<link rel="stylesheet" id="site-theme-light" href="${light}"'+(dark?' media="not all"':'')+'>'`
    + (hasDark ? `+'<link rel="stylesheet" id="site-theme-dark" href="${dark}"'+(dark?'':' media="not all"')+'>'` : '')
    + `);})();`;
}

function head(site: SiteContext, page: string, title: string, description: string): string {
  const { options } = site;
  const root = relativeUrl(page, 'x').slice(0, -1);
  const hasDark = Boolean(options.darkCss);
  const fullTitle = page === 'index.html' ? options.siteTitle : `${title} · ${options.siteTitle}`;
  const ld = {
    '@context': 'https://schema.org',
    '@type': 'TechArticle',
    headline: title,
    description,
    inLanguage: 'zh-CN',
    publisher: { '@type': 'Organization', name: 'Velk', url: PRODUCT_SITE },
    dateModified: site.date,
  };
  const lightBg = color(options.lightBg, DEFAULT_COLORS.lightBg);
  const darkBg = color(options.darkBg, DEFAULT_COLORS.darkBg);
  const paint = `html,body{background:${lightBg};color:${color(options.lightText, DEFAULT_COLORS.lightText)}}`
    + `html.site-dark,html.site-dark body{background:${darkBg};color:${color(options.darkText, DEFAULT_COLORS.darkText)}}`
    + `:root{--site-bg:${lightBg}}html.site-dark{--site-bg:${darkBg}}`;
  return [
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${esc(fullTitle)}</title>`,
    `<meta name="description" content="${esc(description)}">`,
    '<meta name="robots" content="index,follow">',
    '<meta name="generator" content="Velk">',
    '<meta property="og:type" content="article">',
    `<meta property="og:site_name" content="${esc(options.siteTitle)}">`,
    `<meta property="og:title" content="${esc(title)}">`,
    `<meta property="og:description" content="${esc(description)}">`,
    '<meta property="og:locale" content="zh_CN">',
    '<meta name="twitter:card" content="summary">',
    `<meta name="twitter:title" content="${esc(title)}">`,
    `<meta name="twitter:description" content="${esc(description)}">`,
    `<script type="application/ld+json">${scriptJson(ld)}</script>`,
    `<style>${paint}</style>`,
    `<script>${startScript(root, hasDark)}</script>`,
    `<noscript><link rel="stylesheet" href="${root}assets/style.css"></noscript>`,
    '</head>',
  ].join('\n');
}

function header(site: SiteContext, page: string, notePage: boolean): string {
  const home = relativeUrl(page, 'index.html');
  return [
    '<header class="site-header">',
    '<button type="button" class="site-nav-toggle" aria-label="文档目录" title="文档目录"><span aria-hidden="true">☰</span></button>',
    `<a class="site-title" href="${esc(home)}">${esc(site.options.siteTitle)}</a>`,
    '<span class="site-header-space"></span>',
    '<button type="button" class="site-search-button"><span class="site-search-label">搜索文档</span><kbd class="site-kbd">Ctrl K</kbd></button>',
    site.options.darkCss ? '<button type="button" class="site-theme-toggle" aria-label="切换明暗" title="切换明暗"><span aria-hidden="true">◐</span></button>' : '',
    notePage ? '<button type="button" class="site-rail-toggle" aria-label="页面目录" title="页面目录"><span aria-hidden="true">≡</span></button>' : '',
    '</header>',
  ].filter(Boolean).join('\n');
}

function navigation(site: SiteContext, page: string): string {
  const links = site.notes.map((note) => `<a href="${esc(relativeUrl(page, note.page))}"${note.page === page ? ' aria-current="page"' : ''}>${esc(note.title)}</a>`);
  return `<nav class="site-nav" aria-label="文档目录">\n${links.join('\n')}\n</nav>\n<div class="site-nav-backdrop"></div>`;
}

function outline(entries: readonly OutlineEntry[]): string {
  if (!entries.length) return '<p class="site-outline-empty">本篇没有小节</p>';
  const items: string[] = [];
  let open = false;
  for (const entry of entries) {
    const link = `<a class="site-outline-link" href="#${esc(entry.id)}" data-target="${esc(entry.id)}">${esc(entry.text)}</a>`;
    if (entry.level === 2) {
      if (open) items.push('</ul></li>');
      items.push(`<li class="site-outline-h2">${link}<ul>`);
      open = true;
    } else {
      items.push(`<li class="site-outline-h3">${link}</li>`);
    }
  }
  if (open) items.push('</ul></li>');
  return `<ul class="site-outline">${items.join('')}</ul>`;
}

function ticks(entries: readonly OutlineEntry[]): string {
  if (!entries.length) return '';
  const links = entries.map((entry) => `<a class="site-tick site-tick-h${entry.level}" href="#${esc(entry.id)}" data-target="${esc(entry.id)}" data-title="${esc(entry.text)}" aria-label="${esc(entry.text)}"></a>`);
  return `<nav class="site-ticks" aria-hidden="true">${links.join('')}</nav>`;
}

function searchDialog(): string {
  return [
    '<div class="site-search" hidden>',
    '<div class="site-search-panel" role="dialog" aria-modal="true" aria-label="搜索文档">',
    '<input class="site-search-input" type="search" placeholder="搜索标题、小节和正文…" autocomplete="off" spellcheck="false">',
    '<div class="site-search-results" role="listbox"></div>',
    '<div class="site-search-foot">↑↓ 选择 · Enter 打开 · Esc 关闭</div>',
    '</div>',
    '</div>',
  ].join('\n');
}

function footer(site: SiteContext): string {
  const links = site.options.footerLinks.map((link) => `<a href="${esc(link.href)}" target="_blank" rel="noopener">${esc(link.label)}</a>`);
  return `<footer class="site-footer">${links.join(' · ')}</footer>`;
}

function scripts(page: string): string {
  return ['minisearch.js', 'site.js', 'preview.js', 'search.js']
    .map((name) => `<script src="${esc(relativeUrl(page, `assets/${name}`))}"></script>`).join('\n');
}

function document(site: SiteContext, page: string, title: string, description: string, body: string[]): string {
  return ['<!doctype html>', '<html lang="zh-CN">', head(site, page, title, description), ...body, '</html>', ''].join('\n');
}

export interface Neighbours {
  previous?: PageNote;
  next?: PageNote;
  localGraph: LocalGraph;
}

export function notePage(site: SiteContext, note: PageNote, around: Neighbours): string {
  const pager = [
    around.previous ? `<a class="site-prev" href="${esc(relativeUrl(note.page, around.previous.page))}">← ${esc(around.previous.title)}</a>` : '<span></span>',
    around.next ? `<a class="site-next" href="${esc(relativeUrl(note.page, around.next.page))}">${esc(around.next.title)} →</a>` : '<span></span>',
  ].join('');
  return document(site, note.page, note.title, note.description, [
    '<body class="velk-export site-page site-note">',
    header(site, note.page, true),
    '<div class="site-layout">',
    navigation(site, note.page),
    '<main class="site-main">',
    `<div class="velk-export-content"><div id="write">${note.html}</div></div>`,
    `<nav class="site-pager">${pager}</nav>`,
    footer(site),
    '</main>',
    '<aside class="site-rail" aria-label="页面目录">',
    `<section class="site-rail-section"><h2 class="site-rail-title">大纲</h2>${outline(note.outline)}</section>`,
    '<section class="site-rail-section site-graph"><h2 class="site-rail-title">局部图谱</h2><div class="site-graph-view"></div></section>',
    '</aside>',
    '<div class="site-rail-backdrop"></div>',
    '</div>',
    ticks(note.outline),
    searchDialog(),
    `<script type="application/json" id="site-local-graph">${scriptJson(around.localGraph)}</script>`,
    scripts(note.page),
    '</body>',
  ]);
}

export interface Card {
  title: string;
  page: string;
  text: string;
}

export function indexPage(site: SiteContext, cards: readonly Card[]): string {
  const title = site.options.siteTitle;
  const grid = cards.map((card) => `<a class="site-card" href="${esc(relativeUrl('index.html', card.page))}"><span class="site-card-title">${esc(card.title)}</span>`
    + `<span class="site-card-text">${esc(card.text)}</span></a>`);
  const description = `共 ${cards.length} 篇`;
  return document(site, 'index.html', title, description, [
    '<body class="velk-export site-page site-index">',
    header(site, 'index.html', false),
    '<div class="site-layout">',
    navigation(site, 'index.html'),
    '<main class="site-main">',
    '<div class="velk-export-content"><div id="write" class="site-home">',
    `<p class="site-home-meta">共 ${cards.length} 篇 · 生成于 ${esc(site.date)}</p>`,
    `<h1>${esc(title)}</h1>`,
    `<div class="site-cards">${grid.join('')}</div>`,
    '</div></div>',
    footer(site),
    '</main>',
    '</div>',
    searchDialog(),
    scripts('index.html'),
    '</body>',
  ]);
}

export type { FooterLink };
