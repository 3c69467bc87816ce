// Changing the type of a property row: the key is removed and added again in
// its place with its value converted to the new type.

import { pairText } from '../../i18n/texts';
import {
  FrontmatterEditError,
  moveProperty,
  normalizeDate,
  setListProperty,
  setMultilineProperty,
  setProperty,
  type PropertyType,
} from './frontmatter-edit';
import type { PropertyRow } from './parse-properties';

/** The value a row shows, as one text: multi-line text, or the values joined with ", ". */
export function shownValue(row: PropertyRow): string {
  if (row.multiline) return row.multiline.text;
  if (row.list) return row.list.values.join(', ');
  return row.scalar?.text ?? '';
}

/** The note text with the row converted to `type`; throws `FrontmatterEditError` when the value does not fit. */
export function convertProperty(text: string, row: PropertyRow, type: PropertyType, nextKey: string | null): string {
  const raw = row.multiline ? row.multiline.text : row.list ? row.list.values.join('\n') : (row.scalar?.text ?? '');
  const oneLine = raw.split(/\r?\n/).join(' ').trim();
  let write: (t: string) => string;
  if (type === 'text') write = (t) => setProperty(t, row.key, oneLine);
  else if (type === 'number') {
    if (oneLine !== '' && !/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(oneLine)) {
      throw new FrontmatterEditError(pairText('请输入有效数字', 'Enter a valid number'));
    }
    write = (t) => setProperty(t, row.key, oneLine === '' ? 0 : Number(oneLine));
  } else if (type === 'date') {
    const date = normalizeDate(oneLine);
    write = (t) => setProperty(t, row.key, date ?? oneLine, { date: date !== null });
  } else if (type === 'boolean') {
    write = (t) => setProperty(t, row.key, !(oneLine === '' || /^(?:false|no|0|off)$/i.test(oneLine)));
  } else if (type === 'list') {
    const values = raw.split(/[\n,，]+/).map((v) => v.trim()).filter(Boolean);
    write = (t) => setListProperty(t, row.key, values, { keepEmpty: true });
  } else write = (t) => setMultilineProperty(t, row.key, raw, { keepEmpty: true });
  let next = write(setProperty(text, row.key, undefined));
  if (nextKey) next = moveProperty(next, row.key, nextKey, true);
  return next;
}
