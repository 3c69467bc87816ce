import { afterEach, describe, expect, it } from 'vitest';
import { history, undo } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { MenuItem } from '../../ui/menu';
import { installInsertCommands, tableInsertTemplate } from './install';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.innerHTML = '';
});

function setup(doc: string, host: { prefs?: { insertDateFormat: string; insertTimeFormat: string }; widths?: Record<string, number> } = {}) {
  const at = doc.indexOf('‸') >= 0 ? doc.indexOf('‸') : doc.indexOf('|');
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement('div')),
    state: EditorState.create({ doc: doc.includes('‸') ? doc.replace('‸', '') : doc.replace('|', ''), selection: EditorSelection.cursor(Math.max(0, at)), extensions: [history()] }),
  });
  views.push(view);
  const actions = new Map<string, () => unknown>();
  const toasts: { message: string; options?: { action?: { run(): void } } }[] = [];
  const menus: MenuItem[][] = [];
  installInsertCommands({ setAction: (id, run) => (actions.set(id, run), true) }, {
    activeView: () => view,
    prefs: () => host.prefs ?? { insertDateFormat: 'YYYY-MM-DD', insertTimeFormat: 'HH:mm' },
    toast: (message, options) => toasts.push({ message, options }),
    menu: (items) => menus.push(items),
    now: () => new Date(2026, 10, 30, 9, 5),
    measureImage: async (_view, src) => host.widths?.[src] ?? null,
  });
  const run = (id: string) => actions.get(id)!();
  return { view, run, toasts, menus, text: () => view.state.doc.toString() };
}

const dialog = () => document.querySelector<HTMLElement>('.modal');
const button = (label: string) => [...dialog()!.querySelectorAll<HTMLButtonElement>('.modal-button')].find((b) => b.textContent === label)!;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('tidy commands', () => {
  it('previews a pass and applies it as one undoable step', async () => {
    const { view, run, text } = setup('中文abc|\n`代码x`');
    run('format.typography');
    await flush();
    expect(dialog()!.textContent).toContain('Will change 1 place(s).');
    expect(dialog()!.textContent).toContain('Scope: whole document');
    expect(dialog()!.textContent).toContain('中文abc `代码x → 中文 abc `代码x');
    button('Apply').click();
    await flush();
    expect(text()).toBe('中文 abc\n`代码x`');
    undo(view);
    expect(text()).toBe('中文abc\n`代码x`');
  });

  it('changes nothing when cancelled and says when there is nothing to tidy', async () => {
    const { run, text, toasts } = setup('a  \nb\t');
    run('format.trimLineEnds');
    await flush();
    button('Cancel').click();
    await flush();
    expect(text()).toBe('a  \nb\t');
    run('format.padTables');
    await flush();
    expect(dialog()).toBeNull();
    expect(toasts.map((t) => t.message)).toEqual(['Nothing to tidy.']);
  });

  it('removes blank lines at once with an undo in its notice', () => {
    const { run, text, toasts } = setup('a\n\n\nb\n\n- c\n');
    run('format.removeBlankLines');
    expect(text()).toBe('a\nb\n\n- c\n');
    expect(toasts[0].message).toBe('Removed 2 blank line(s)');
    toasts[0].options!.action!.run();
    expect(text()).toBe('a\n\n\nb\n\n- c\n');
    run('format.removeBlankLines');
    run('format.removeBlankLines');
    expect(toasts[2].message).toBe('No blank lines to remove.');
  });
});

describe('insert commands', () => {
  it('inserts the date and time in the preferred formats over the selection', () => {
    const { view, run, text } = setup('x|', { prefs: { insertDateFormat: 'YYYY/M/D', insertTimeFormat: 'H:mm' } });
    run('edit.insertDate');
    view.dispatch({ changes: { from: view.state.doc.length, insert: ' ' }, selection: { anchor: view.state.doc.length + 1 } });
    run('edit.insertTime');
    expect(text()).toBe('x2026/11/30 9:05');
  });

  it.each([
    [1, 3, '|     |     |     |\n| --- | --- | --- |\n|     |     |     |'],
    [2, 2, '|     |     |\n| --- | --- |\n|     |     |'],
  ])('a %i × %i table has a header and at least one body row', (rows, columns, expected) => {
    const template = tableInsertTemplate(rows, columns);
    expect(template.text).toBe(expected);
    expect(template.text.slice(template.cursor - 2, template.cursor)).toBe('|\u0020');
    expect(template.text.slice(0, template.cursor).split('\n')).toHaveLength(3);
  });

  it('picks a table size with the arrow keys and inserts it', () => {
    const { run, text } = setup('|');
    run('para.table');
    const picker = document.querySelector<HTMLElement>('.table-size-picker')!;
    expect(picker.textContent).toContain('3 × 3');
    picker.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    picker.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    expect(picker.querySelectorAll('.is-selected')).toHaveLength(8);
    picker.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(document.querySelector('.table-size-picker')).toBeNull();
    expect(text()).toBe('|     |     |     |     |\n| --- | --- | --- | --- |\n|     |     |     |     |');
  });

  it('closes the table picker on Escape', () => {
    const { run, text } = setup('|');
    run('para.table');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(document.querySelector('.table-size-picker')).toBeNull();
    expect(text()).toBe('');
  });

  it('offers the highlight colours, the plain highlight and removal', () => {
    const { run, menus, text } = setup('a |word');
    run('fmt.highlight');
    const labels = menus[0].map((item) => item.label ?? '-');
    expect(labels.slice(0, 2)).toEqual(['Red', 'Orange']);
    expect(labels.slice(-3)).toEqual(['-', 'Default highlight', 'Remove highlight']);
    expect(text()).toBe('a word');
  });

  it('adds a footnote with the smallest free number', () => {
    const { run, text } = setup('a[^1] b[^3] c|\n\n[^1]: one\n[^3]: three');
    run('para.footnote');
    const input = document.querySelector<HTMLInputElement>('.md-footnote-editor-input')!;
    input.value = 'two';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(text()).toBe('a[^1] b[^3] c[^2]\n\n[^1]: one\n[^3]: three\n\n[^2]: two');
  });

  it('inserts a custom size from the picker, clamping the numbers', async () => {
    const { run, text } = setup('|');
    run('para.table');
    document.querySelector<HTMLButtonElement>('.table-size-custom')!.click();
    await flush();
    const [columns, rows] = [...dialog()!.querySelectorAll<HTMLInputElement>('input')];
    columns.value = '99';
    rows.value = '1';
    button('Apply').click();
    await flush();
    const lines = text().split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0].split('|')).toHaveLength(32);
  });

  it('picks a callout kind with the keys, starting from the current one', async () => {
    const { run, text } = setup('> [!tip]\n> hint|');
    run('para.callout.pick');
    await flush();
    const focused = () => document.activeElement as HTMLElement;
    expect(focused().dataset.kind).toBe('tip');
    focused().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(focused().dataset.kind).toBe('warning');
    focused().click();
    await flush();
    expect(dialog()).toBeNull();
    expect(text()).toContain('[!warning]');
  });
});

describe('task commands', () => {
  const field = (label: string) => [...dialog()!.querySelectorAll('.insert-dialog-row')]
    .find((row) => row.querySelector('.insert-dialog-label')?.textContent === label)!.querySelector<HTMLInputElement | HTMLSelectElement>('input, select')!;

  it('refuses an unreadable date and keeps the dialog open, then writes the values', async () => {
    const { run, text } = setup('- [ ] call|');
    run('para.taskProperties');
    await flush();
    field('Deadline').value = '2026-13-01';
    button('Apply').click();
    await flush();
    expect(dialog()!.querySelector('.insert-dialog-error')!.textContent).toBe('Unrecognized date; use 2026-11-30 or 20261130.');
    field('Deadline').value = '20261201';
    field('Reminder').value = '2026-11-30 9:30';
    field('State').value = 'done';
    field('Priority').value = 'B';
    button('Apply').click();
    await flush();
    expect(dialog()).toBeNull();
    expect(text()).toBe('- [x] call [priority:: B]\n  DEADLINE: <2026-12-01>\n  REMINDER: <2026-11-30 09:30>');
  });

  it('sets a reminder, refusing 24:00', async () => {
    const { run, text } = setup('- TODO x|');
    run('task.setReminder');
    await flush();
    field('Reminder').value = '2026-11-30 24:00';
    button('Apply').click();
    await flush();
    expect(dialog()!.textContent).toContain('Unrecognized time; use 2026-11-30 09:30.');
    field('Reminder').value = '2026-11-30';
    button('Apply').click();
    await flush();
    expect(text()).toBe('- TODO x\n  REMINDER: <2026-11-30 09:00>');
  });

  it('sets deadlines from today and asks for a task line', () => {
    const { run, text, toasts } = setup('- [ ] a|');
    run('task.dueNextWeek');
    expect(text()).toBe('- [ ] a\n  DEADLINE: <2026-12-07>');
    const other = setup('plain|');
    other.run('task.dueToday');
    expect(other.toasts[0].message).toBe('Put the cursor on a task line first.');
    expect(toasts).toHaveLength(0);
  });
});


describe('image commands', () => {
  const labelled = (label: string) => [...dialog()!.querySelectorAll('.insert-dialog-row, .insert-dialog-check')]
    .find((row) => row.textContent?.startsWith(label))!.querySelector<HTMLInputElement | HTMLSelectElement>('input, select')!;

  it('rewrites the image at the cursor, clamping the width and keeping its flags', async () => {
    const { run, text } = setup('See ![old|300x200|nocap](a.png)‸');
    run('fmt.imageSettings');
    await flush();
    expect((labelled('Width') as HTMLInputElement).value).toBe('300');
    labelled('Width').value = '12';
    labelled('Caption').value = 'New';
    labelled('Alignment').value = 'right';
    button('Apply').click();
    await flush();
    expect(text()).toBe('See ![New|right|40|nocap](a.png)');
  });

  it('asks for an image when there is none', () => {
    const { run, toasts } = setup('no image');
    run('fmt.imageSettings');
    expect(toasts[0].message).toBe('Put the cursor on an image link first.');
  });

  it('writes the numbering comment and says when no image has a caption yet', async () => {
    const { run, text, toasts } = setup('---\na: 1\n---\n![x](a.png)');
    run('image.captionNumbering');
    await flush();
    expect((labelled('Enable automatic numbering') as HTMLInputElement).checked).toBe(true);
    labelled('Prefix').value = 'Fig';
    button('Apply').click();
    await flush();
    expect(text()).toBe('---\na: 1\n---\n<!-- velk-caption number=on start=1 prefix="Fig" sep="·" -->\n![x](a.png)');
    expect(toasts[0].message).toContain('no captioned images yet');
  });

  it('normalises standalone image widths, skipping small images unless told otherwise', async () => {
    const doc = '![icon](icon.png)\n![big](big.png)\ntext ![inline](in.png)';
    const { run, text, toasts } = setup(doc, { widths: { 'icon.png': 64, 'big.png': 2000 } });
    run('format.imageSize');
    await new Promise((resolve) => setTimeout(resolve, 80));
    expect(dialog()!.querySelector('.image-size-summary')!.textContent).toBe('1 standalone image(s) will change, 1 skipped');
    button('Apply').click();
    await flush();
    expect(text()).toBe('![icon](icon.png)\n![big|480](big.png)\ntext ![inline](in.png)');
    expect(toasts[0].message).toBe('Normalized 1 image width(s), skipped 1 (undoable)');
    run('format.imageSize');
    await flush();
    (labelled('Do not enlarge small images') as HTMLInputElement).checked = false;
    button('Apply').click();
    await flush();
    expect(text()).toBe('![icon|480](icon.png)\n![big|480](big.png)\ntext ![inline](in.png)');
  });

  it('groups consecutive images after a preview', async () => {
    const { run, text } = setup('![](1.png)\n![](2.png)\n');
    run('format.autoGallery');
    await flush();
    await flush();
    expect(dialog()!.textContent).toContain('2 image(s) will be grouped into 1 gallery.');
    button('Apply').click();
    await flush();
    expect(text()).toBe('<!-- velk-gallery columns=2 gap=8 -->\n![](1.png)\n![](2.png)\n<!-- /velk-gallery -->\n');
  });
});
