// The links index on 10,000 generated notes (~5 KB each, Latin and CJK, ~20 links each),
// in one process, side by side with simple peers over the same corpus:
//   extract     our metadata extraction (links, tags, headings, blocks, tasks, terms) in MB/s,
//               beside markdown-it's parse (tokens only) and a naive wiki-link regex scan
//   build       catalogue listing + parsing + link resolution to idle, with the longest
//               main-thread stall seen by the event loop; peer: the naive scan building a
//               name → sources backlink map without any resolution rules
//   store       writing every record and resolution to the key-value store, then a restart's
//               restore (load, restore records, reuse resolutions), and the stored bytes.
//               The store is fake-indexeddb: far slower than the web view's database, so
//               read the figure as an upper bound
//   queries     link resolution of every link, and backlinks of 1,000 notes, against the
//               naive peer answering the same backlink questions by scanning every text
//   floor       `rg -l` for one link target over the written folder (one query's floor)
// Run: node bench/links-index.mjs [notes]
import 'fake-indexeddb/auto';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { monitorEventLoopDelay, performance } from 'node:perf_hooks';
import { createJiti } from 'jiti';
import MarkdownIt from 'markdown-it';
import { corpus, name, pathOf, writeCorpus } from './links-corpus.mjs';

const jiti = createJiti(import.meta.url);
const { parseNote } = await jiti.import('../web/index/extract.ts');
const { MetadataCache } = await jiti.import('../web/index/metadata-cache.ts');
const { Vault } = await jiti.import('../web/index/vault.ts');
const { IndexStore } = await jiti.import('../web/index/index-store.ts');

const NOTES = Number(process.argv[2] ?? 10_000);

// ---- the corpus ----

const texts = corpus(NOTES);
const bytes = [...texts.values()].reduce((n, t) => n + Buffer.byteLength(t), 0);
const mb = bytes / 1048576;
console.log(`corpus: ${NOTES} notes, ${mb.toFixed(1)} MB`);

const time = async (work) => { const t = performance.now(); const out = await work(); return [performance.now() - t, out]; };
const row = (label, ms, extra = '') => console.log(`  ${label.padEnd(34)} ${ms.toFixed(0).padStart(7)} ms  ${extra}`);

// ---- extraction ----

console.log('extract');
const wikiRe = /!?\[\[([^\]\n]+?)\]\]/g;
const naiveLinks = (text) => [...text.matchAll(wikiRe)].map((m) => m[1].split('|')[0].split('#')[0].trim());
const md = new MarkdownIt();
const [extractMs, parsed] = await time(() => [...texts].map(([p, t]) => [p, parseNote(p, t)]));
const [mdMs] = await time(() => { for (const t of texts.values()) md.parse(t, {}); });
const [naiveMs] = await time(() => { for (const t of texts.values()) naiveLinks(t); });
row('ours (record + terms)', extractMs, `${(mb / (extractMs / 1000)).toFixed(1)} MB/s`);
row('peer: markdown-it parse', mdMs, `${(mb / (mdMs / 1000)).toFixed(1)} MB/s`);
row('peer: naive wiki-link regex', naiveMs, `${(mb / (naiveMs / 1000)).toFixed(1)} MB/s`);

// ---- build ----

console.log('build');
const source = {
  list: async () => [...texts.keys()].map((path) => ({ path, mtime: 1, size: texts.get(path).length })),
  read: async (path) => texts.get(path),
  readMany: async (paths) => paths.map((p) => texts.get(p) ?? null),
};
const lag = monitorEventLoopDelay({ resolution: 1 });
const vault = new Vault(source);
const metadata = new MetadataCache();
metadata.bindVault(vault);
const resolved = new Promise((resolve) => metadata.on('resolved', resolve));
lag.enable();
const [buildMs] = await time(async () => {
  await vault.refresh();
  metadata.finishRestore();
  await resolved;
});
lag.disable();
row('ours: list, parse, resolve', buildMs, `longest stall ${(lag.max / 1e6).toFixed(0)} ms`);
const [naiveBuildMs, naiveBacklinks] = await time(() => {
  const back = new Map();
  for (const [p, t] of texts) for (const target of naiveLinks(t)) {
    const key = target.toLowerCase();
    if (!back.has(key)) back.set(key, new Set());
    back.get(key).add(p);
  }
  return back;
});
row('peer: naive scan to backlink map', naiveBuildMs);

// ---- store ----

console.log('store');
const store = new IndexStore();
store.vault = 'bench';
const records = parsed.map(([path, r]) => ({ path, mtime: 1, size: texts.get(path).length, cache: r.cache, terms: r.terms, title: r.title }));
const resolutions = metadata.storedResolutions();
const [writeMs] = await time(async () => {
  for (let i = 0; i < records.length; i += 200) await store.putMany(records.slice(i, i + 200));
  await store.putResolutions(resolutions);
});
const storedBytes = records.reduce((n, r) => n + JSON.stringify(r).length, 0) + resolutions.reduce((n, r) => n + JSON.stringify(r).length, 0);
row('write records and resolutions', writeMs, `${(storedBytes / 1048576).toFixed(1)} MB as JSON`);
const restored = new MetadataCache();
const [restoreMs, reused] = await time(async () => {
  const loaded = await store.load();
  restored.restore(loaded.records);
  const n = restored.restoreResolutions(await store.loadResolutions());
  restored.finishRestore();
  return n;
});
row('restart: load and restore', restoreMs, `${reused}/${resolutions.length} resolutions reused, ${restored.paths.length} notes`);

// ---- queries ----

console.log('queries');
const allLinks = parsed.flatMap(([path, r]) => r.cache.links.map((l) => [l.link, path]));
const [resolveMs] = await time(() => { for (const [link, from] of allLinks) metadata.getFirstLinkpathDest(link, from); });
row(`resolve ${allLinks.length} links`, resolveMs, `${((resolveMs * 1000) / allLinks.length).toFixed(2)} µs each`);
const sample = Array.from({ length: 1000 }, (_, k) => (k * 7) % NOTES);
let found = 0;
const [backMs] = await time(() => { for (const i of sample) found += metadata.getBacklinks(pathOf(i)).length; });
row('backlinks of 1,000 notes (index)', backMs, `${found} sources`);
let naiveFound = 0;
const [naiveBackMs] = await time(() => {
  for (const i of sample.slice(0, 20)) {
    const wanted = name(i).toLowerCase();
    for (const t of texts.values()) if (naiveLinks(t).some((l) => l.toLowerCase() === wanted)) naiveFound++;
  }
});
row('peer: scan every text, 20 of them', naiveBackMs, `≈ ${(naiveBackMs * 50).toFixed(0)} ms for 1,000`);
row('peer: naive map lookup, 1,000', 0, `${sample.reduce((n, i) => n + (naiveBacklinks.get(name(i).toLowerCase())?.size ?? 0), 0)} sources (no aliases, no paths)`);

// ---- floor ----

const rg = spawnSync('rg', ['--version']);
if (rg.status === 0) {
  const dir = mkdtempSync(join(tmpdir(), 'links-index-bench-'));
  try {
    writeCorpus(dir, texts);
    // The note with the most backlinks in the index, so the floor lists files too.
    const target = [...metadata.backlinks].reduce((a, b) => (b[1].size > a[1].size ? b : a))[0];
    const stem = target.slice(target.lastIndexOf('/') + 1, -3);
    const [rgMs, out] = await time(() => spawnSync('rg', ['-l', '--fixed-strings', `[[${stem}]]`, dir], { encoding: 'utf8' }));
    console.log('floor');
    row('rg -l for one link target', rgMs, `${out.stdout.split('\n').filter(Boolean).length} files`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
