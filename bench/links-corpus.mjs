// The generated notes the links index benchmarks share: ~5 KB each, Latin and CJK words,
// about 20 links (a tenth to missing notes, a seventh through aliases), tags, tasks and ids.
// `node bench/links-corpus.mjs DIR [notes]` writes them into DIR.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const FOLDERS = 50;
export const name = (i) => `Note ${i}`;
export const pathOf = (i) => `f${i % FOLDERS}/${name(i)}.md`;

const latin = ['note', 'index', 'link', 'garden', 'river', 'quiet', 'system', 'market', 'theory', 'window', 'paper', 'signal'];
const cjk = ['笔记', '索引', '链接', '花园', '河流', '安静', '系统', '市场', '理论', '窗口', '纸张', '信号'];

/** Path → text of `notes` generated notes, the same every run. */
export function corpus(notes) {
  let seed = 7;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return (seed >>> 8) % n; };
  const words = (n) => Array.from({ length: n }, () => (rand(3) ? latin[rand(latin.length)] : cjk[rand(cjk.length)])).join(' ');
  const texts = new Map();
  for (let i = 0; i < notes; i++) {
    const lines = ['---', `aliases: [Alias ${i}]`, `tags: [t${i % 20}]`, '---', `# ${name(i)} ${words(3)}`];
    let size = lines.join('\n').length;
    let links = 0;
    const push = (...more) => { lines.push(...more); size += more.reduce((n, l) => n + l.length + 1, 0); };
    while (size < 5000) {
      const target = rand(notes);
      const link = links % 10 === 9 ? `[[Missing ${target}]]` : links % 7 === 6 ? `[[Alias ${target}|${words(1)}]]` : `[[${name(target)}]]`;
      links++;
      const kind = rand(4);
      if (kind === 0) push('', `## ${words(4)}`);
      if (kind === 1) push(`- [ ] ${words(6)} ${link} #tag${rand(50)}`);
      else push(`${words(30)} ${link} ${words(20)}${links % 5 === 0 ? ` ^b${links}` : ''}`, '');
    }
    texts.set(pathOf(i), lines.join('\n'));
  }
  return texts;
}

export function writeCorpus(dir, texts) {
  for (let f = 0; f < FOLDERS; f++) mkdirSync(join(dir, `f${f}`), { recursive: true });
  for (const [p, t] of texts) writeFileSync(join(dir, p), t);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeCorpus(process.argv[2], corpus(Number(process.argv[3] ?? 10_000)));
}
