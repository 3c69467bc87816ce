// Formula and diagram throughput in the real web view, per engine, cold (each
// source new) and cached (the same sources again), against the bare libraries
// (MathJax, beautiful-mermaid behind zeva, mermaid). Needs the debug hook.
// Run: xvfb-run -a build/velk-test --run-tests=bench/block-render.js   (prints BENCH lines)
const blocks = window.velkApp?.debug?.blocks;

async function perItem(items, fn) {
  const start = performance.now();
  for (const item of items) await fn(item);
  return (performance.now() - start) / items.length;
}

test('formula and diagram throughput', async () => {
  ok(blocks, 'no velkApp.debug.blocks hook');
  const lines = [];
  const formulas = Array.from({ length: 60 }, (_, i) => `\\frac{a_{${i}}}{b+${i}} + \\sqrt{x^{${i}}} = \\sum_{k=0}^{${i}} k`);
  await blocks.bare.mathjax('x', false);
  const bareTex = await perItem(formulas, (tex) => blocks.bare.mathjax(tex, true));
  await blocks.clearFormulaCache();
  const coldTex = await perItem(formulas.map((f) => `${f} `), (tex) => blocks.renderFormula(tex, true));
  const cachedTex = await perItem(formulas.map((f) => `${f} `), (tex) => blocks.renderFormula(tex, true));
  lines.push(`BENCH formulas mathjax bare=${bareTex.toFixed(2)}ms cold=${coldTex.toFixed(2)}ms cached=${cachedTex.toFixed(3)}ms ratio=${(coldTex / bareTex).toFixed(2)}`);

  const charts = Array.from({ length: 20 }, (_, i) => `graph TD\nA${i}[Start ${i}] --> B${i}{Check}\nB${i} -->|yes| C${i}[Done]\nB${i} -->|no| A${i}`);
  let n = 0;
  for (const engine of ['zeva', 'mermaid']) {
    await blocks.setDiagramEngine(engine);
    const bare = engine === 'zeva' ? (s) => blocks.bare.zeva(s) : (s) => blocks.bare.mermaid(s, `bench-${++n}`);
    await bare(charts[0]);
    const bareMs = await perItem(charts, bare);
    await blocks.clearDiagramCache();
    const suffix = `\n%% ${engine}`;
    const cold = await perItem(charts.map((c) => c + suffix), (s) => blocks.renderDiagram('mermaid', s));
    const cached = await perItem(charts.map((c) => c + suffix), (s) => blocks.renderDiagram('mermaid', s));
    lines.push(`BENCH diagrams ${engine} bare=${bareMs.toFixed(2)}ms cold=${cold.toFixed(2)}ms cached=${cached.toFixed(3)}ms ratio=${(cold / bareMs).toFixed(2)}`);
  }
  await blocks.setDiagramEngine('zeva');
  for (const line of lines) console.log(line);
});
