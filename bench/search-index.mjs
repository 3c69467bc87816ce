// The full-text index on 10,000 generated notes (~50 MB of mixed Chinese and Latin text):
// build time, restore time (stored token sets back to searchable postings), and search
// latency (p50/p95) for Latin words, CJK pairs, single CJK characters and boolean queries.
// Run with
//   node bench/search-index.mjs [notes]
// Peers, side by side in one process on the same corpus and queries:
//   MiniSearch  exact terms (no prefix, no fuzzy), OR of the query terms
//   FlexSearch  Index with strict tokenising; multi-term queries with `suggest` (OR-like)
// Both peers get our tokeniser, so each engine sees the same tokens; hit counts are shown so
// the answers can be compared (a single CJK character inside a run is found by our index
// only: the others, like the tokens, know it only as part of pairs).
import { register } from 'node:module';
import { performance } from 'node:perf_hooks';
import { createJiti } from 'jiti';
import MiniSearch from 'minisearch';
import FlexSearch from 'flexsearch';

// The index's modules reach the page's style sheets and bundled texts through their folders'
// index files: in Node those load as empty modules.
register(`data:text/javascript,${encodeURIComponent(
  "export async function load(url, context, next) { return url.startsWith('file:') && !/\\.(m?[jt]s|cjs|json|node)$/.test(url) ? { format: 'module', source: 'export default \"\"', shortCircuit: true } : next(url, context); }",
)}`);
const jiti = createJiti(import.meta.url);
const { SearchIndex } = await jiti.import('../web/search/full-text.ts');
const { tokenise } = await jiti.import('../web/index/tokenise.ts');
const { searchTerms } = await jiti.import('../web/index/extract.ts');

const NOTES = Number(process.argv[2] ?? 10_000);
const LIMIT = 120;

let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
// A skewed pick: common items come up far more often, like words in real notes.
const skewed = (n) => Math.floor(n * rand() ** 3);

const syllables = ['ka', 'lo', 'mi', 'ren', 'tor', 'sa', 'vel', 'dun', 'qui', 'bar', 'pel', 'nox', 'ta', 'ri', 'gen', 'ost'];
const vocab = Array.from({ length: 20_000 }, (_, i) => {
  let w = '';
  for (let k = 0, n = 2 + (i % 3); k < n; k++) w += syllables[Math.floor(rand() * syllables.length)];
  return w + (i % 7 === 0 ? String(i % 100) : '');
});
const hanzi = Array.from({ length: 3500 }, (_, i) => String.fromCharCode(0x4e00 + ((i * 7919) % 20_000)));

function note(i) {
  const lines = [`# ${vocab[skewed(vocab.length)]} ${hanzi[skewed(hanzi.length)]}${hanzi[skewed(hanzi.length)]} ${i}`];
  let size = 0;
  while (size < 5000) {
    let line = '';
    if (rand() < 0.5) {
      for (let k = 0; k < 14; k++) line += vocab[skewed(vocab.length)] + ' ';
    } else {
      for (let k = 0; k < 40; k++) line += hanzi[skewed(hanzi.length)];
      line += '。';
    }
    lines.push(line);
    size += line.length;
  }
  return lines.join('\n');
}

const corpus = Array.from({ length: NOTES }, (_, i) => ({ path: `n/${Math.floor(i / 100)}/${i}.md`, text: note(i) }));
const chars = corpus.reduce((n, c) => n + c.text.length, 0);
console.log(`${NOTES} notes, ${(chars / 1e6).toFixed(1)} M characters`);

const queries = {
  'latin word': Array.from({ length: 200 }, () => vocab[skewed(2000)]),
  'cjk pair': Array.from({ length: 200 }, () => hanzi[skewed(800)] + hanzi[skewed(800)]),
  'single cjk': Array.from({ length: 200 }, () => hanzi[skewed(800)]),
  boolean: Array.from({ length: 200 }, (_, i) => (i % 2
    ? `${vocab[skewed(2000)]} ${vocab[skewed(2000)]}`
    : `${vocab[skewed(2000)]} | ${hanzi[skewed(800)]}${hanzi[skewed(800)]}`)),
};

const time = (fn) => { const t = performance.now(); const r = fn(); return [performance.now() - t, r]; };
const pct = (list, p) => { const s = [...list].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

// Tokens per note once, as the parse worker hands them over; every engine gets the same.
const [termsMs, prepared] = time(() => corpus.map((c) => ({ ...c, terms: searchTerms(c.text), title: c.text.slice(2, c.text.indexOf('\n')) })));
console.log(`tokenising (shared, the worker's part): ${termsMs.toFixed(0)} ms`);

const engines = {
  velk: () => {
    const index = new SearchIndex();
    for (const c of prepared) index.addPrepared(c.path, c.terms, c.title, c.text.length);
    return { search: (q, limit) => index.search(q, limit).hits.length, index };
  },
  MiniSearch: () => {
    const ms = new MiniSearch({ fields: ['title', 'body'], idField: 'id', tokenize: (s) => tokenise(s), processTerm: (t) => t });
    ms.addAll(prepared.map((c) => ({ id: c.path, title: c.title, body: c.terms.join(' ') })));
    return { search: (q, limit) => ms.search(q.replace(/\|/g, ' ')).slice(0, limit).length };
  },
  FlexSearch: () => {
    const fx = new FlexSearch.Index({ tokenize: 'strict', encode: (s) => tokenise(s) });
    for (const c of prepared) fx.add(c.path, `${c.title}\n${c.terms.join(' ')}`);
    return { search: (q, limit) => fx.search(q.replace(/\|/g, ' '), { limit, suggest: true }).length };
  },
};

const rows = [];
let velkIndex = null;
for (const [name, build] of Object.entries(engines)) {
  const [buildMs, engine] = time(build);
  if (engine.index) velkIndex = engine.index;
  const row = { engine: name, 'build ms': buildMs.toFixed(0) };
  for (const [kind, list] of Object.entries(queries)) {
    const times = [];
    let hits = 0;
    for (const q of list) {
      const [ms, n] = time(() => engine.search(q, LIMIT));
      times.push(ms);
      hits += n;
    }
    row[`${kind} p50/p95 ms`] = `${pct(times, 0.5).toFixed(3)}/${pct(times, 0.95).toFixed(3)}`;
    row[`${kind} hits`] = (hits / list.length).toFixed(1);
  }
  rows.push(row);
}

// Restore: the stored token sets back into an index, then the postings a first search needs.
const records = velkIndex.paths.map((path) => ({ path, title: velkIndex.titleOf(path), terms: velkIndex.termsFor(path) }));
const restored = new SearchIndex();
const [restoreMs] = time(() => restored.restore(records));
const [postingsMs] = time(() => restored.ensurePostings());
const [firstMs] = time(() => restored.search(queries['latin word'][0]));

console.log(`\nsearch latency over ${LIMIT} results (per query class: p50/p95 ms and mean hits)`);
console.table(rows);
console.log(`velk restore: ${restoreMs.toFixed(0)} ms to take ${records.length} records, ${postingsMs.toFixed(0)} ms to build postings at once, first search ${firstMs.toFixed(2)} ms`);
console.log('goal: velk p95 < 5 ms for every query class');
