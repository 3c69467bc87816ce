// Theme switch to the next painted frame in the real window, with a note open in the live
// editor: switching between two themes (mistleaf light and night dark) against re-applying
// the theme already shown (the floor: the same work minus the new styles).
// Run: xvfb-run -a build/velk-test --run-tests=bench/theme-switch.js   (prints BENCH lines)
const app = window.velkApp;
const factory = app?.debug?.createMarkdownEditor;
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
// A frame callback runs before the paint; a message posted from it is handled after.
const painted = () => new Promise((r) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => r();
  channel.port2.postMessage(0);
}));
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const NOTE = Array.from({ length: 40 }, (_, i) =>
  `## Section ${i}\n\nSome **bold** words, a [link](https://example.com), \`code\` and ==marks== here.\n\n> [!note] Callout ${i}\n> body\n\n- [ ] task ${i}\n`).join('\n');

async function run(label, step) {
  const times = [];
  for (let i = 0; i < 30; i++) {
    await frame();
    const start = performance.now();
    step(i);
    await painted();
    times.push(performance.now() - start);
  }
  const ms = median(times);
  console.log(`BENCH theme ${label}: median ${ms.toFixed(2)} ms to the next painted frame`);
  return ms;
}

test('theme switch', async () => {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:10';
  document.body.append(parent);
  const editor = factory(parent, {}, {}, {});
  editor.setState(editor.createState(NOTE));
  const saved = { theme: app.prefs.theme, appearance: app.prefs.appearance };
  try {
    app.setAppearance('light');
    app.setTheme('mistleaf');
    const floor = await run('re-apply (floor)', () => app.themes.applyThemePreference(true));
    const pairs = [['night', 'dark'], ['mistleaf', 'light']];
    const switched = await run('switch mistleaf<->night', (i) => {
      const [id, mode] = pairs[i % 2];
      app.prefs.appearance = mode;
      app.setTheme(id);
    });
    console.log(`BENCH theme switch / floor: ${(switched / floor).toFixed(2)}x`);
  } finally {
    editor.destroy();
    parent.remove();
    app.setAppearance(saved.appearance);
    app.setTheme(saved.theme);
  }
});
