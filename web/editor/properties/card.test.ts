import '../dom-test-support';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorState, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { setUiLanguage } from '../../i18n/texts';
import { editorHostFacet, type EditorHost } from '../core/editor-host';
import { PropertiesWidget } from './card';
import { addPropertyToDocument } from './index';

const views: EditorView[] = [];
beforeEach(() => setUiLanguage('en'));
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.replaceChildren();
});

function mount(doc: string, host: EditorHost = {}, types: Record<string, string> = {}) {
  const events: string[] = [];
  const notices: string[] = [];
  const view = new EditorView({
    state: EditorState.create({
      doc,
      extensions: [
        editorHostFacet.of({ notify: (m) => notices.push(m), ...host }),
        EditorView.updateListener.of((u) => {
          for (const tr of u.transactions) {
            const e = tr.annotation(Transaction.userEvent);
            if (e && tr.docChanged) events.push(e);
          }
        }),
      ],
    }),
  });
  views.push(view);
  const close = doc.indexOf('\n---', 3);
  const yaml = doc.slice(doc.indexOf('\n') + 1, close + 1);
  const card = new PropertiesWidget({ from: 0, to: close + 4, yaml, display: 'expanded', types }).toDOM(view);
  document.body.append(card);
  return { view, card, events, notices };
}

const row = (card: HTMLElement, key: string) => card.querySelector<HTMLElement>(`.md-props-row[data-key="${key}"]`)!;
const press = (target: Element, key: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

describe('properties card', () => {
  it('ticks a checkbox into the text, keeping the comment', () => {
    const { view, card, events } = mount('---\ndone: false # state\ntags: [a, b]\n---\nText');
    expect([...card.querySelectorAll('.md-props-chip.is-tag')].map((c) => c.textContent)).toEqual(['a', 'b']);
    const box = row(card, 'done').querySelector<HTMLInputElement>('.md-props-checkbox')!;
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    expect(view.state.doc.toString()).toBe('---\ndone: true # state\ntags: [a, b]\n---\nText');
    expect(events).toEqual(['input.frontmatter']);
  });

  it('refuses an invalid number and writes a valid one', () => {
    const { view, card, notices } = mount('---\nn: 1\n---\n', {}, {});
    const value = row(card, 'n').querySelector<HTMLElement>('.md-props-value')!;
    value.click();
    const input = value.querySelector<HTMLInputElement>('input')!;
    input.value = 'abc';
    press(input, 'Enter');
    expect(input.classList.contains('is-invalid')).toBe(true);
    expect(notices).toEqual(['Enter a valid number']);
    expect(view.state.doc.toString()).toBe('---\nn: 1\n---\n');
    input.value = '2.50';
    press(input, 'Enter');
    expect(view.state.doc.toString()).toBe('---\nn: 2.5\n---\n');
  });

  it('normalises typed dates and marks declared mismatches', () => {
    const { view, card } = mount('---\nd: 2024-01-01\nx: abc\n---\n', {}, { d: 'date', x: 'number' });
    expect(row(card, 'x').querySelector('.md-props-mismatch')).not.toBeNull();
    const value = row(card, 'd').querySelector<HTMLElement>('.md-props-value')!;
    value.click();
    const input = value.querySelector<HTMLInputElement>('input')!;
    input.value = '19900501';
    press(input, 'Enter');
    expect(view.state.doc.line(2).text).toBe('d: 1990-05-01');
  });

  it('adds properties from the form with inferred types and clear errors', () => {
    const typesSet: Array<[string, string]> = [];
    const { view, card } = mount('---\na: 1\n---\n', { setPropertyType: (k, t) => typesSet.push([k, t]) });
    card.querySelector<HTMLButtonElement>('.md-props-add')!.click();
    const [key, value] = card.querySelectorAll<HTMLInputElement>('.md-props-add-form input');
    const error = card.querySelector('.md-props-form-error')!;
    const add = (k: string, v: string) => {
      key.value = k;
      value.value = v;
      press(value, 'Enter');
    };
    add('b', '3');
    add('c', 'yes');
    expect(view.state.doc.toString()).toBe('---\na: 1\nb: 3\nc: "yes"\n---\n');
    add('a', 'x');
    expect(error.textContent).toBe('The key already exists');
    add('has space', 'x');
    expect(error.textContent).toBe('Keys may only use letters, digits, _ and -');
    card.querySelector<HTMLSelectElement>('.md-props-select')!.value = 'list';
    add('tags', 'x, y');
    expect(view.state.doc.toString()).toBe('---\na: 1\nb: 3\nc: "yes"\ntags: [x, y]\n---\n');
    expect(typesSet).toEqual([['tags', 'list']]);
  });

  it('renames, and deletes a key whose name is cleared', () => {
    const { view, card } = mount('---\nold: 1\nkeep: 2\n---\n');
    row(card, 'old').querySelector<HTMLButtonElement>('.md-props-key-edit')!.click();
    const input = card.querySelector<HTMLInputElement>('.md-props-key-input')!;
    input.value = 'keep';
    press(input, 'Enter');
    expect(input.classList.contains('is-invalid')).toBe(true);
    input.value = '';
    press(input, 'Enter');
    expect(view.state.doc.toString()).toBe('---\nkeep: 2\n---\n');
  });

  it('warns about duplicate keys and leaves them read-only', () => {
    const { card } = mount('---\na: 1\na: 2\n---\n');
    expect(card.querySelector('.md-props-warning')!.textContent).toBe('Duplicate keys: a · Edit source');
    expect(card.querySelector('.md-props-editable-area')).toBeNull();
  });

  it('names the added property with a valid key in English', () => {
    const { view } = mount('---\nNew-property: x\n---\n');
    expect(addPropertyToDocument(view)).toBe('New-property2');
    expect(view.state.doc.toString()).toBe('---\nNew-property: x\nNew-property2: ""\n---\n');
  });
});

describe('row menu', () => {
  it('declares a type and converts the value in place', () => {
    const declared: Array<[string, string]> = [];
    const { view, card, notices } = mount('---\na: x, y\nb: abc\nc: 1\n---\n', { setPropertyType: (k, t) => declared.push([k, t]) });
    const menuItem = (key: string, label: string) => {
      row(card, key).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      [...card.querySelectorAll<HTMLButtonElement>('.md-props-menu-item')].find((b) => b.textContent?.endsWith(label))!.click();
    };
    menuItem('a', 'List');
    expect(view.state.doc.toString()).toBe('---\na:\n  - x\n  - y\nb: abc\nc: 1\n---\n');
    menuItem('b', 'Number');
    expect(notices).toEqual(['Enter a valid number']);
    expect(view.state.doc.toString()).toContain('b: abc\n');
    expect(declared).toEqual([['a', 'list'], ['b', 'number']]);
  });
});

describe('suggestions', () => {
  it('suggests note keys and presets for the add form and picks with Enter', async () => {
    vi.useFakeTimers();
    try {
      const { card } = mount('---\nstage: 1\n---\n');
      card.querySelector<HTMLButtonElement>('.md-props-add')!.click();
      const key = card.querySelector<HTMLInputElement>('.md-props-add-form input')!;
      key.value = 'st';
      key.dispatchEvent(new Event('input'));
      await vi.advanceTimersByTimeAsync(130);
      const items = [...document.querySelectorAll('.md-suggest-item')];
      expect(items.map((i) => i.textContent)).toEqual(['stageThis note', 'statusCommon']);
      expect(items[1].querySelector('b')!.textContent).toBe('st');
      expect(key.getAttribute('aria-expanded')).toBe('true');
      press(key, 'ArrowDown');
      press(key, 'Enter');
      expect(key.value).toBe('status');
      expect(document.querySelector<HTMLElement>('.md-suggest')!.hidden).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('suggestions from the property index', () => {
  it('puts the note\'s own keys first, then the index\'s in its order, once each', async () => {
    vi.useFakeTimers();
    try {
      const asked: unknown[] = [];
      const { card } = mount('---\nstage: 1\n---\n', {
        propertySuggest: (request) => {
          asked.push(request);
          return [{ value: 'status', hint: 'folder' }, { value: 'stage', hint: 'vault' }, { value: 'start', hint: 'common' }];
        },
      });
      card.querySelector<HTMLButtonElement>('.md-props-add')!.click();
      const key = card.querySelector<HTMLInputElement>('.md-props-add-form input')!;
      key.value = 'st';
      key.dispatchEvent(new Event('input'));
      await vi.advanceTimersByTimeAsync(130);
      expect([...document.querySelectorAll('.md-suggest-item')].map((i) => i.textContent)).toEqual(['stageThis note', 'statusThis folder', 'startCommon']);
      expect(asked[asked.length - 1]).toMatchObject({ kind: 'key', query: 'st' });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('list values', () => {
  it('edit as tokens: Enter adds, × removes, Enter on an empty input saves', () => {
    const { view, card } = mount('---\ntags:\n  - a\n  - b\n---\n');
    row(card, 'tags').querySelector<HTMLElement>('.md-props-value')!.click();
    const input = card.querySelector<HTMLInputElement>('.md-props-token-input')!;
    expect([...card.querySelectorAll('.md-props-token.is-tag')].map((t) => t.firstChild!.textContent)).toEqual(['a', 'b']);
    card.querySelector<HTMLButtonElement>('.md-props-token-remove')!.click();
    input.value = 'c d，e';
    press(input, 'Enter');
    press(input, 'Enter');
    expect(view.state.doc.toString()).toBe('---\ntags:\n  - b\n  - c\n  - d\n  - e\n---\n');
  });
});

describe('row keys and dragging', () => {
  it('deletes the selected rows with Mod-Backspace', () => {
    const { view, card } = mount('---\na: 1\nb: 2\nc: 3\n---\n');
    row(card, 'a').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', shiftKey: true, bubbles: true }));
    row(card, 'b').dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', ctrlKey: true, bubbles: true }));
    expect(view.state.doc.toString()).toBe('---\nc: 3\n---\n');
  });

  it('moves a key after the row it is dropped on', () => {
    const { view, card } = mount('---\na: 1\nb: 2\nc: 3\n---\n');
    const target = row(card, 'c');
    target.getBoundingClientRect = () => ({ top: 100, height: 20, bottom: 120, left: 0, right: 100, width: 100, x: 0, y: 100, toJSON: () => ({}) });
    document.elementFromPoint = () => target;
    const grip = row(card, 'a').querySelector('.md-props-grip')!;
    grip.dispatchEvent(new PointerEvent('pointerdown', { button: 0, clientX: 0, clientY: 0, bubbles: true }));
    document.dispatchEvent(new PointerEvent('pointermove', { clientX: 0, clientY: 115 }));
    expect(target.classList.contains('is-drop-after')).toBe(true);
    document.dispatchEvent(new PointerEvent('pointerup', {}));
    expect(view.state.doc.toString()).toBe('---\nb: 2\nc: 3\na: 1\n---\n');
  });
});
