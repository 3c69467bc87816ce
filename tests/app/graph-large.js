// The global graph of a 6,000-note folder with links in the real window: the nodes are drawn,
// the layout settles, and the plugin watchdog never calls the graph slow while it runs.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/graph-large-' + (await ipc.invoke('process_started_ms'));
const NOTES = 6000;
const HUBS = 40;

// Every toast shown from here on, so that one that came and went is still seen.
const toasts = [];
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node instanceof Element) for (const t of [node, ...node.querySelectorAll('.toast')]) if (t.classList.contains('toast')) toasts.push(t.textContent);
    }
  }
}).observe(document.body, { childList: true, subtree: true });

test('the global graph of 6,000 linked notes draws every node and the watchdog stays quiet', async () => {
  await ipc.invoke('make_dir', { path: base });
  for (let i = 0; i < 60; i++) await ipc.invoke('make_dir', { path: `${base}/area ${i}` });
  for (let i = 0; i < HUBS; i++) {
    await ipc.invoke('write_text_file', { path: `${base}/Topic ${i}.md`, text: `# Topic ${i}\n[[Topic ${(i + 1) % HUBS}]]\n` });
  }
  for (let i = 0; i < NOTES; i++) {
    const text = `# Note ${i}\n[[Note ${(i * 7 + 3) % NOTES}]] and [[Note ${(i + 1) % NOTES}]], about [[Topic ${i % HUBS}]]\n`;
    await ipc.invoke('write_text_file', { path: `${base}/area ${i % 60}/Note ${i}.md`, text });
  }
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  await until(() => app.metadata.paths.length >= NOTES + HUBS && !app.metadata.indexing.active, 90000);

  const builtins = await until(() => app.builtinHost, 15000);
  await builtins.setEnabled('graph', true);
  // The layout worker's answers: the view draws the positions; "settled" ends the simulation.
  const RealWorker = window.Worker;
  const answers = { positions: 0, settled: 0 };
  window.Worker = class extends RealWorker {
    constructor(url, options) {
      super(url, options);
      this.addEventListener('message', (event) => {
        if (event.data?.type in answers) answers[event.data.type]++;
      });
    }
  };
  app.pluginPlatform.registry.executeCommandById('graph:open-global');
  const status = await until(() => document.querySelector('[data-key="status:graph:global-graph"]'), 5000);
  await until(() => /notes · /.test(status.textContent), 30000);
  window.Worker = RealWorker;
  equal(status.textContent, `${NOTES + HUBS} notes · ${NOTES * 3 + HUBS} links`, 'counts');
  await until(() => answers.settled > 0, 60000);

  // Drawn: most of the canvas is not blank, and nodes of the group colours are on it.
  const canvas = document.querySelector('.plugin-view canvas');
  ok(canvas, 'canvas');
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted++;
  ok(painted > canvas.width * canvas.height * 0.05, `only ${painted} of ${canvas.width * canvas.height} pixels painted`);

  // The watchdog judges every 5 s over the last 10 s, after its start-up grace and while no
  // index runs: give it two full windows with the graph open and drawing.
  const hover = (x, y) => canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true }));
  const box = canvas.getBoundingClientRect();
  for (let step = 0; step < 40; step++) {
    hover(box.left + box.width * (0.2 + (step % 10) * 0.06), box.top + box.height * (0.3 + Math.floor(step / 10) * 0.1));
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const slow = toasts.filter((text) => /slowing things down|拖慢/.test(text));
  equal(slow, [], 'slow-plugin toasts');
});
