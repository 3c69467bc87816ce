// The slash menu's trigger character and the user's own slash commands.
import { isPlainObject } from '../platform/decode';

export interface SlashCommand {
  trigger: string;
  command: string;
  name?: string;
}

export const MAX_SLASH_COMMANDS = 50;

/** Folds full-width forms (U+FF01–U+FF5E) to ASCII. */
export function foldFullWidth(text: string): string {
  return text.replace(/[\uFF01-\uFF5E]/g, (ch) => String.fromCharCode(ch.charCodeAt(0) - 0xfee0));
}

/** One symbol character; "/" for anything unusable. */
export function normalizeSlashTrigger(value: unknown): string {
  if (typeof value !== 'string') return '/';
  const first = [...value.trim()][0];
  if (first === undefined) return '/';
  const ch = foldFullWidth(first);
  if (/[\s\p{L}\p{N}]/u.test(ch)) return '/';
  return ch;
}

function stripLeading(text: string, ch: string): string {
  let out = text;
  while (out.startsWith(ch)) out = out.slice(ch.length);
  return out;
}

/** Valid, de-duplicated custom commands (the last one of a trigger wins). */
export function normalizeSlashCommands(list: unknown, trigger: string): SlashCommand[] {
  if (!Array.isArray(list)) return [];
  const byKey = new Map<string, SlashCommand>();
  for (const entry of list) {
    if (!isPlainObject(entry)) continue;
    const raw = entry as Record<string, unknown>;
    if (typeof raw.trigger !== 'string' || typeof raw.command !== 'string') continue;
    const word = stripLeading(raw.trigger.trim(), trigger).trim();
    const length = [...word].length;
    if (length < 1 || length > 32 || /\s/u.test(word) || word.includes(trigger)) continue;
    const command = raw.command.trim();
    if (command.length < 1 || command.length > 200) continue;
    const item: SlashCommand = { trigger: word, command };
    if (typeof raw.name === 'string') {
      const name = [...raw.name.trim()].slice(0, 60).join('');
      if (name) item.name = name;
    }
    const key = word.toLowerCase();
    if (!byKey.has(key) && byKey.size >= MAX_SLASH_COMMANDS) continue;
    byKey.set(key, item);
  }
  return [...byKey.values()];
}

const OPENERS = new Set(['(', '[', '{', '（', '【', '《', '「', '『', '〈', '“', '‘', '"', "'", '`']);

/**
 * Finds the trigger being typed: the last trigger character before the
 * cursor, at the start or after whitespace or an opening bracket or quote,
 * followed by a query of at most 40 characters without whitespace.
 */
export function findSlashTrigger(before: string, trigger: string): { from: number; query: string } | null {
  const text = foldFullWidth(before);
  const triggers = trigger === '/' ? ['/', '、'] : [trigger];
  let from = -1;
  let width = 0;
  for (const t of triggers) {
    const at = text.lastIndexOf(t);
    if (at > from) {
      from = at;
      width = t.length;
    }
  }
  if (from < 0) return null;
  if (from > 0) {
    const prev = text[from - 1]!;
    if (!/\s/u.test(prev) && !OPENERS.has(prev)) return null;
  }
  const query = text.slice(from + width);
  if ([...query].length > 40 || /\s/u.test(query) || triggers.some((t) => query.includes(t))) return null;
  return { from, query };
}

/**
 * A command's default trigger: its built-in slash trigger when it has one,
 * else the last part of its id, cleaned and cut to 20 characters.
 */
export function defaultSlashTrigger(commandId: string, builtinTrigger?: (id: string) => string | undefined): string {
  const builtin = builtinTrigger?.(commandId);
  if (builtin) return builtin;
  const last = commandId.split(/[.:]/).pop() ?? '';
  const cleaned = [...last.toLowerCase().replace(/[^\p{L}\p{N}_-]/gu, '')].slice(0, 20).join('');
  return cleaned || 'command';
}
