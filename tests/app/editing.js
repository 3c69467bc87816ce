// Editing commands and keyboard rules in the real web view: key events and text
// input on a live editor built through the application's debug hook, and the
// registry's editing ids acting on the active pane's editor.
const factory = window.velkApp?.debug?.createMarkdownEditor;
const app = window.velkApp;

function mount(text, cursor = text.length) {
  const parent = document.createElement('div');
  parent.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;overflow:auto';
  document.body.append(parent);
  const editor = factory(parent, {}, { onShortcut: (name) => app.shortcut(name) }, {});
  editor.setState(editor.createState(text, { anchor: cursor }));
  editor.focus();
  return { editor, done: () => { editor.destroy(); parent.remove(); } };
}

const settle = () => new Promise((r) => setTimeout(r, 50));

/** A key press on an editor (`{ view }` will do). */
function key(editor, key, mods = {}) {
  const event = new KeyboardEvent('keydown', {
    key, code: mods.code ?? '', ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift, altKey: !!mods.alt, bubbles: true, cancelable: true,
  });
  editor.view.contentDOM.dispatchEvent(event);
}

async function typeText(editor, text) {
  editor.view.focus();
  await new Promise((r) => setTimeout(r, 100));  // the editor takes the focus asynchronously
  document.execCommand('insertText', false, text);
}

if (!factory) {
  console.warn('[editing test] skipped: the page has no velkApp.debug.createMarkdownEditor hook yet');
} else {
  test('Mod-b wraps the word at the cursor and Mod-b again unwraps it', async () => {
    const { editor, done } = mount('say hello now', 6);
    try {
      await settle();
      key(editor, 'b', { ctrl: true });
      equal(editor.text(), 'say **hello** now', 'wrapped');
      equal(editor.view.state.selection.main.head, 8, 'cursor at the same letter');
      key(editor, 'b', { ctrl: true });
      equal(editor.text(), 'say hello now', 'unwrapped');
    } finally {
      done();
    }
  });

  test('Enter after an opening fence closes it; Backspace in the empty block deletes it', async () => {
    const { editor, done } = mount('text\n\n```js');
    try {
      await settle();
      key(editor, 'Enter');
      equal(editor.text(), 'text\n\n```js\n\n```', 'closed');
      key(editor, 'Backspace');
      equal(editor.text(), 'text\n', 'deleted');
    } finally {
      done();
    }
  });

  test('Enter on an empty item ends the list, Tab after a paragraph is left alone', async () => {
    const { editor, done } = mount('para\n- a\n- ');
    try {
      await settle();
      key(editor, 'Enter');
      equal(editor.text(), 'para\n- a\n\n', 'marker removed, the blank line ending the list kept');
      editor.setState(editor.createState('para\n- b', { anchor: 8 }));
      editor.focus();
      key(editor, 'Tab');
      // No list rule applies: the default indentation by one indent unit takes the key.
      equal(editor.text(), 'para\n    - b', 'default indentation');
    } finally {
      done();
    }
  });

  test('typed text goes through the typing rules', async () => {
    const { editor, done } = mount('- ');
    try {
      await typeText(editor, '[');
      await until(() => editor.text() === '- [ ] ', 2000);
      editor.view.dispatch({ changes: { from: editor.text().length, insert: 'milk' }, selection: { anchor: 10 } });
      editor.view.dispatch({ selection: { anchor: 6, head: 10 } });
      await typeText(editor, '*');
      await until(() => editor.text() === '- [ ] *milk*', 2000);
    } finally {
      done();
    }
  });

  test('two list lines dragged into the margin between paragraphs move there as a block', async () => {
    const { editor, done } = mount('one\n\ntwo\n\n- a\n- b\n- c');
    try {
      const view = editor.view;
      view.contentDOM.style.marginLeft = '80px';
      view.requestMeasure();
      await settle();
      const doc = view.state.doc;
      view.dispatch({ selection: { anchor: doc.line(5).from, head: doc.line(6).to } });
      await settle();
      const start = view.coordsAtPos(doc.line(5).from + 2);
      const slot = view.coordsAtPos(doc.line(2).from);
      const content = view.contentDOM.getBoundingClientRect();
      const at = (type, x, y, target) => target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, detail: 1, bubbles: true, cancelable: true }));
      const pressed = document.elementFromPoint(start.left, (start.top + start.bottom) / 2);
      at('mousedown', start.left, (start.top + start.bottom) / 2, pressed);
      at('mousemove', start.left + 10, start.top + 10, document);
      at('mousemove', content.left - 30, slot.top + 1, document);
      ok(document.querySelector('.velk-drag-preview')?.textContent.includes('移动 2 行'), 'preview shown');
      at('mouseup', content.left - 30, slot.top + 1, document);
      equal(editor.text(), 'one\n\n- a\n- b\n\ntwo\n\n- c', 'moved with blank lines around it and the gap closed');
      ok(!document.querySelector('.velk-drag-preview'), 'preview gone');
    } finally {
      done();
    }
  });

  test('a drag that starts in a code block selects up to the end of the code', async () => {
    const { editor, done } = mount('before\n\n```js\nlet a = 1;\nlet b = 2;\n```\n\nafter text');
    try {
      const view = editor.view;
      await settle();
      const doc = view.state.doc;
      const from = view.coordsAtPos(doc.line(4).from + 4);
      const below = view.coordsAtPos(doc.line(8).from + 3);
      const at = (type, x, y, target) => target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: 1, detail: 1, bubbles: true, cancelable: true }));
      at('mousedown', from.left, (from.top + from.bottom) / 2, document.elementFromPoint(from.left, (from.top + from.bottom) / 2));
      at('mousemove', below.left, (below.top + below.bottom) / 2, document);
      at('mouseup', below.left, (below.top + below.bottom) / 2, document);
      await settle();
      const { anchor, head } = view.state.selection.main;
      equal([anchor, head], [doc.line(4).from + 4, doc.line(5).to], 'clamped to the code');
      ok(view.dom.classList.contains('is-code-selection'), 'marked as a code selection');
    } finally {
      done();
    }
  });

  test('ArrowDown moves between text lines and leaves a list at the end of the document', async () => {
    const { editor, done } = mount('first line\nsecond line\n- item', 3);
    try {
      const view = editor.view;
      await settle();
      key(editor, 'ArrowDown');
      equal(view.state.doc.lineAt(view.state.selection.main.head).number, 2, 'next line');
      key(editor, 'ArrowDown');
      key(editor, 'ArrowDown');
      equal(editor.text(), 'first line\nsecond line\n- item\n\n', 'room below the list');
      equal(view.state.selection.main.head, editor.text().length, 'cursor below');
    } finally {
      done();
    }
  });

  test('on a note in the work area: registry ids, keys and typing edit it, and Mod-s writes it to disk', async () => {
    const ipc = window.__VELK_IPC__;
    const dir = await ipc.invoke('temp_file_dir');
    const path = `${dir}/editing-${Date.now()}.md`;
    const utf8 = (text) => Array.from(new TextEncoder().encode(text));
    const readBack = async () => new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
    await ipc.invoke('write_file_bytes', { path, bytes: utf8('- item\n') });
    await app.openDesktopFile(path);
    await until(() => app.doc?.loaded && app.view && app.doc.location.path === path, 10000);
    const view = app.view;
    const text = () => view.state.doc.toString();
    view.focus();
    await settle();
    view.dispatch({ selection: { anchor: 3 } });
    ok(app.run('para.h2'), 'ran');
    equal(text(), '- ## item\n', 'heading through the registry');
    app.run('para.paragraph');
    ok(app.commands.get('para.bulletList').checked(), 'the block at the cursor is checked');
    key({ view }, 'Enter', { ctrl: true });
    equal(text(), '1. item\n', 'Mod-Enter cycles the list through the registry');
    view.dispatch({ selection: { anchor: 7 } });
    key({ view }, 'Enter');
    key({ view }, 'Enter');
    equal(text(), '1. item\n\n', 'the empty item ends the list');
    view.focus();
    await new Promise((r) => setTimeout(r, 100));
    document.execCommand('insertText', false, 'word');
    await until(() => text() === '1. item\n\nword', 2000);
    view.dispatch({ selection: { anchor: 11 } });
    key({ view }, 'b', { ctrl: true });
    equal(text(), '1. item\n\n**word**', 'Mod-b');
    key({ view }, 's', { ctrl: true, code: 'KeyS' });
    await until(async () => (await readBack()) === '1. item\n\n**word**', 5000);
    const editor = app.workbench.pane.editor;
    editor.setReadOnly(true);
    try {
      app.run('fmt.strong');
      app.run('para.h1');
      equal(text(), '1. item\n\n**word**', 'a read-only editor refuses edits');
    } finally {
      editor.setReadOnly(false);
    }
  });
}
