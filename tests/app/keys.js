// args: tests/app/fixtures/plain-note.md
// Every default key of the command catalogue, pressed with the editor focused, starts its
// command, or is handled by the editor's own binding for the editing commands. Command
// actions are replaced by recorders for the sweep, so nothing is really run.
const app = window.velkApp;
const settle = (ms = 30) => new Promise((r) => setTimeout(r, ms));

const CODES = { '\\': 'Backslash', '/': 'Slash', '[': 'BracketLeft', ']': 'BracketRight', '`': 'Backquote', '-': 'Minus', '=': 'Equal', ',': 'Comma', '.': 'Period', ';': 'Semicolon', "'": 'Quote' };
const SHIFTED = { '\\': '|', '/': '?', '[': '{', ']': '}', '`': '~', '-': '_', '=': '+', ',': '<', '.': '>', ';': ':', "'": '"', 0: ')', 1: '!', 2: '@', 3: '#', 4: '$', 5: '%', 6: '^', 7: '&', 8: '*', 9: '(' };
const KEY_CODES = { '\\': 220, '/': 191, '[': 219, ']': 221, '`': 192, '-': 189, '=': 187, ',': 188, '.': 190, ';': 186, "'": 222, Enter: 13, Tab: 9, ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, PageUp: 33, PageDown: 34 };

/** A keydown as the web view delivers it for a key text such as `Mod-Alt-\` (US layout, Linux). */
function keyEvent(text) {
  const parts = text.split('-');
  let name = parts.pop();
  if (name === '') {
    parts.pop();
    name = '-';
  }
  const mods = new Set(parts);
  const shift = mods.has('Shift');
  let key = name;
  let code = name;
  let keyCode = KEY_CODES[name] ?? 0;
  if (/^[a-z]$/.test(name)) {
    code = `Key${name.toUpperCase()}`;
    key = shift ? name.toUpperCase() : name;
    keyCode = name.toUpperCase().charCodeAt(0);
  } else if (/^[0-9]$/.test(name)) {
    code = `Digit${name}`;
    key = shift ? SHIFTED[name] : name;
    keyCode = 48 + Number(name);
  } else if (CODES[name]) {
    code = CODES[name];
    key = shift ? SHIFTED[name] : name;
  } else if (/^F\d+$/.test(name)) {
    keyCode = 111 + Number(name.slice(1));
  }
  const event = new KeyboardEvent('keydown', {
    key, code, ctrlKey: mods.has('Mod') || mods.has('Ctrl'), altKey: mods.has('Alt'), shiftKey: shift, bubbles: true, cancelable: true,
  });
  Object.defineProperty(event, 'keyCode', { value: keyCode });
  Object.defineProperty(event, 'which', { value: keyCode });
  return event;
}

// The editing namespaces whose keys the editor's own bindings carry (they run view
// commands directly, not through the registry).
const EDITOR_OWNED = /^(edit|fmt|para|list)\./;
// Cut, copy and paste keys keep the web view's own clipboard action.
const WEB_VIEW_OWNED = new Set(['edit.cut', 'edit.copy', 'edit.paste']);

test('every default key reaches its command with the editor focused', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  const records = [...app.commands.values()].filter((r) => r.defaultKey && r.visible?.() !== false);
  ok(records.length >= 85, `${records.length} commands with a default key`);
  const ran = [];
  const saved = records.map((r) => [r, r.run, r.enabled]);
  for (const r of app.commands.values()) {
    const previous = [r, r.run, r.enabled];
    if (!saved.some(([s]) => s === r)) saved.push(previous);
    r.run = () => void ran.push(r.id);
    r.enabled = () => true;
  }
  const text = app.view.state.doc.toString();
  const rows = [];
  try {
    for (const record of records) {
      await settle();
      app.view.focus();
      ran.length = 0;
      const event = keyEvent(record.defaultKey);
      app.view.contentDOM.dispatchEvent(event);
      await settle();
      const editorOwned = EDITOR_OWNED.test(record.id) && !ran.length;
      const good = ran[0] === record.id || (WEB_VIEW_OWNED.has(record.id) && !ran.length && !event.defaultPrevented) || (editorOwned && event.defaultPrevented) || (record.id.endsWith('Tab') && record.id.startsWith('view.') && event.defaultPrevented);
      if (!good) rows.push(`${record.defaultKey} → ${record.id}: ${ran.length ? `ran ${ran.join(', ')}` : event.defaultPrevented ? 'swallowed' : 'nothing'}`);
      // Editor bindings may have edited the note: put its text back.
      if (app.view.state.doc.toString() !== text) app.view.dispatch({ changes: { from: 0, to: app.view.state.doc.length, insert: text } });
      document.querySelector('.cm-search, .cm-panels')?.querySelector('[name=close]')?.click();
    }
  } finally {
    for (const [r, run, enabled] of saved) {
      r.run = run;
      if (enabled) r.enabled = enabled;
      else delete r.enabled;
    }
  }
  equal(rows, [], 'keys that missed their command');
});
