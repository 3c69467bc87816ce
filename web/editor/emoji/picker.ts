// The emoji picker (`edit.emoji`): a searchable grid of shortcodes; the chosen
// one replaces the editor's selection as `:name:`.

import type { EditorView } from '@codemirror/view';
import emojiTable from 'markdown-it-emoji/lib/data/full.mjs';
import { pairText } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { FREQUENT_EMOJI } from './frequent';

export const SEARCH_LIMIT = 240;

export interface EmojiResults {
  codes: string[];
  note: string;
}

/** The query as searched: trimmed, lower case, without leading or trailing colons. */
export function emojiQuery(raw: string): string {
  return raw.trim().toLowerCase().replace(/^:+|:+$/g, '');
}

/** The shortcodes shown for a query: the frequent list without one, else matching names or Chinese keywords in table order. */
export function emojiResults(raw: string, table: Readonly<Record<string, string>> = emojiTable): EmojiResults {
  const query = emojiQuery(raw);
  if (!query) {
    return {
      codes: [...FREQUENT_EMOJI.keys()].filter((code) => Object.hasOwn(table, code)),
      note: pairText('输入中文或英文名可搜索全部表情', 'Type a Chinese or English name to search all emoji'),
    };
  }
  const codes: string[] = [];
  for (const code of Object.keys(table)) {
    if (codes.length >= SEARCH_LIMIT) break;
    if (code.includes(query) || FREQUENT_EMOJI.get(code)?.some((word) => word.includes(query))) codes.push(code);
  }
  return { codes, note: pairText(`找到 ${codes.length} 个`, `${codes.length} found`) };
}

/** The title of a grid button: first keyword and the shortcode, or the shortcode alone. */
export function emojiTitle(code: string): string {
  const word = FREQUENT_EMOJI.get(code)?.[0];
  return word ? `${word} :${code}:` : `:${code}:`;
}

/** Opens the picker; answers the chosen shortcode, or null when cancelled. */
export async function pickEmoji(doc: Document = document): Promise<string | null> {
  const body = doc.createElement('div');
  body.className = 'emoji-picker';
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'emoji-picker-search';
  search.placeholder = pairText('搜索表情（中文 / 英文）…', 'Search emoji (Chinese / English)…');
  const grid = doc.createElement('div');
  grid.className = 'emoji-picker-grid';
  grid.setAttribute('role', 'grid');
  grid.setAttribute('aria-label', pairText('表情', 'Emoji'));
  const note = doc.createElement('div');
  note.className = 'emoji-picker-note';
  body.append(search, grid, note);
  const value = await modal<string | null>({
    title: pairText('插入表情', 'Insert emoji'),
    body,
    className: 'emoji-picker-dialog',
    buttons: [{ label: pairText('取消', 'Cancel'), value: null }],
    dismissValue: null,
    onOpen: (_dialog, close) => {
      const render = () => {
        const { codes, note: text } = emojiResults(search.value);
        grid.replaceChildren();
        note.textContent = codes.length ? text : pairText('没有匹配的表情。', 'No matching emoji.');
        for (const code of codes) {
          const button = doc.createElement('button');
          button.type = 'button';
          button.textContent = emojiTable[code] ?? code;
          button.title = emojiTitle(code);
          button.dataset.code = code;
          button.addEventListener('click', () => close(code));
          grid.append(button);
        }
      };
      search.addEventListener('input', render);
      search.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' || event.isComposing) return;
        const first = grid.querySelector<HTMLButtonElement>('button');
        if (!first) return;
        event.preventDefault();
        first.click();
      });
      render();
      search.focus();
    },
  }, doc);
  return value ?? null;
}

/** `edit.emoji`: picks a shortcode and writes it over the selection of the editor the getter answers after the dialog closed. */
export async function insertEmoji(view: () => EditorView | null, doc: Document = document): Promise<boolean> {
  const code = await pickEmoji(doc);
  const target = view();
  if (!code || !target) return false;
  const text = `:${code}:`;
  target.dispatch(target.state.replaceSelection(text), { userEvent: 'input.emoji', scrollIntoView: true });
  target.focus();
  return true;
}
