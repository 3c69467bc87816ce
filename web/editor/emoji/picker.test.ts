import { EditorSelection, EditorState, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import emojiTable from 'markdown-it-emoji/lib/data/full.mjs';
import { afterEach, describe, expect, it } from 'vitest';
import { FREQUENT_EMOJI } from './frequent';
import { emojiResults, emojiTitle, insertEmoji, SEARCH_LIMIT } from './picker';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('emoji search', () => {
  it('shows the 261 frequent shortcodes without a query, all present in the emoji table', () => {
    const { codes, note } = emojiResults('  ');
    expect(codes).toHaveLength(261);
    expect(codes.slice(0, 4)).toEqual(['smile', 'grinning', 'joy', 'laughing']);
    expect(codes.every((code) => Object.hasOwn(emojiTable, code))).toBe(true);
    expect([...FREQUENT_EMOJI.values()].every((words) => words.length >= 1 && words.length <= 3)).toBe(true);
    expect(note).toBe('Type a Chinese or English name to search all emoji');
  });

  it.each([
    [':赞', ['thumbsup', '+1']],
    ['ROCKET:', ['rocket']],
    ['灵感', ['bulb']],
  ])('%j finds %j', (query, expected) => {
    expect(emojiResults(query).codes).toEqual(expect.arrayContaining(expected));
  });

  it('keeps the table order, stops at 240 and counts what it found', () => {
    const all = Object.keys(emojiTable);
    const { codes } = emojiResults('a');
    expect(codes).toHaveLength(SEARCH_LIMIT);
    expect(codes).toEqual(all.filter((code) => code.includes('a') || FREQUENT_EMOJI.get(code)?.some((w) => w.includes('a'))).slice(0, SEARCH_LIMIT));
    expect(emojiResults('zzzzq')).toEqual({ codes: [], note: '0 found' });
    expect(emojiTitle('smile')).toBe('微笑 :smile:');
    expect(emojiTitle('hash')).toBe(':hash:');
  });
});

describe('emoji picker dialog', () => {
  const views: EditorView[] = [];
  afterEach(() => {
    views.splice(0).forEach((v) => v.destroy());
    document.body.replaceChildren();
  });

  it('replaces the selection with the chosen shortcode as one input.emoji edit, and does nothing when cancelled', async () => {
    const events: string[] = [];
    const view = new EditorView({
      state: EditorState.create({ doc: 'say hi', selection: EditorSelection.range(4, 6) }),
      parent: document.body,
      dispatchTransactions: (trs: readonly Transaction[], v: EditorView) => {
        for (const tr of trs) if (tr.docChanged) events.push(String(tr.annotation(Transaction.userEvent)));
        v.update(trs);
      },
    });
    views.push(view);
    const done = insertEmoji(() => view);
    await tick();
    const search = document.querySelector<HTMLInputElement>('.emoji-picker-search')!;
    search.value = '火箭';
    search.dispatchEvent(new Event('input'));
    const buttons = document.querySelectorAll<HTMLButtonElement>('.emoji-picker-grid button');
    expect([...buttons].map((b) => b.dataset.code)).toEqual(['rocket']);
    expect(buttons[0]!.title).toBe('火箭 :rocket:');
    buttons[0]!.click();
    expect(await done).toBe(true);
    expect(view.state.doc.toString()).toBe('say :rocket:');
    expect(events).toEqual(['input.emoji']);

    const cancelled = insertEmoji(() => view);
    await tick();
    const field = document.querySelector<HTMLInputElement>('.emoji-picker-search')!;
    field.value = 'qqqqzz';
    field.dispatchEvent(new Event('input'));
    expect(document.querySelector('.emoji-picker-note')?.textContent).toBe('No matching emoji.');
    document.querySelector<HTMLButtonElement>('.modal-button')!.click();
    expect(await cancelled).toBe(false);
    expect(view.state.doc.toString()).toBe('say :rocket:');
  });
});
