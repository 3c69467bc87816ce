// Quote-marker patterns in the web view's regular-expression engine: the grouped forms
// (`(?:>[ \t]?)+`, `(?:\s*>)+` and a quantified group of list and quote markers) against the
// linear forms the page now uses, on lines of 10,000 markers. Same results, asserted.
// Run: xvfb-run -a -s "-screen 0 1600x1000x24" build/velk-test --run-tests=bench/quote-patterns.js
const REPS = 7;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const runEnd = (text, from) => {
  let pos = from;
  while (text[pos] === '>') {
    pos++;
    if (text[pos] === ' ' || text[pos] === '\t') pos++;
  }
  return pos;
};
const leading = /[-*+]\s+(?:\[.\]\s+)?|\d+[.)]\s+|>\s?/y;
const withoutLeading = (line) => {
  let pos = 0;
  for (;;) {
    leading.lastIndex = pos;
    if (!leading.test(line)) return line.slice(pos);
    pos = leading.lastIndex;
  }
};
const note = `${'> '.repeat(10000)}deep text\n${'>'.repeat(10000)} tight\n${'> - '.repeat(5000)}listed\n`;
const cases = [
  ['word count line marks', (t) => t.replace(/^ {0,3}(?:#{1,6}[ \t]+|(?:>[ \t]?)+|[-*+][ \t]+(?:\[[ xX]\][ \t]+)?|\d+[.)][ \t]+)/gm, ''),
    (t) => t.replace(/^ {0,3}(?:#{1,6}[ \t]+|>[> \t]*|[-*+][ \t]+(?:\[[ xX]\][ \t]+)?|\d+[.)][ \t]+)/gm, (m) => {
      const q = m.indexOf('>');
      return q < 0 ? '' : m.slice(runEnd(m, q));
    })],
  ['site text quote markers', (t) => t.replace(/^[ \t]*(?:>[ \t]?)+/gm, ''), (t) => t.replace(/^[ \t]*>[> \t]*/gm, (m) => m.slice(runEnd(m, m.indexOf('>'))))],
  ['replace mask callout', (t) => t.split('\n').map((l) => String(/^((?:\s*>)+\s*)(\[![^\]\n]+\][+-]?)/.exec(l))).join(),
    (t) => t.split('\n').map((l) => String(/^([\s>]*>\s*)(\[![^\]\n]+\][+-]?)/.exec(l))).join()],
  ['card preview prefix', (t) => t.split('\n').map((l) => l.replace(/^(?:\s*>)+\s?/, '')).join('\n'), (t) => t.split('\n').map((l) => l.replace(/^[\s>]*>\s?/, '')).join('\n')],
  ['file-list excerpt marks', (t) => t.split('\n').map((l) => l.replace(/^(?:[-*+]\s+(?:\[.\]\s+)?|\d+[.)]\s+|>\s?)+/, '')).join('\n'),
    (t) => t.split('\n').map(withoutLeading).join('\n')],
];

test('quote-marker patterns: grouped against linear forms on 10,000-marker lines', async () => {
  for (const [name, before, after] of cases) {
    equal(after(note), before(note), `${name}: same result`);
    const times = { before: [], after: [] };
    for (let i = 0; i < REPS; i++) {
      for (const [k, fn] of i % 2 ? [['after', after], ['before', before]] : [['before', before], ['after', after]]) {
        const t = performance.now();
        fn(note);
        times[k].push(performance.now() - t);
      }
    }
    console.log(`BENCH ${name.padEnd(26)} grouped ${median(times.before).toFixed(1).padStart(7)} ms  linear ${median(times.after).toFixed(1).padStart(6)} ms`);
  }
});
