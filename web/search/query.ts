// The search tab's query language: alternatives split at "|" or " OR ", words, "-word"
// exclusions; and the compilation of a term or a whole query into the expression that finds
// it, with the tab's case, whole-word and regular-expression modes.

import { USER_REGEXP_MAX_LENGTH, compileUserRegExp, isTooComplex, type UserRegExpError } from './regex';

export interface QueryAlternative {
  terms: string[];
  exclude: string[];
}

export interface SearchModes {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

/** Full-width bar and dashes typed with a Chinese input method read as their ASCII forms. */
export function normalizeQuery(query: string): string {
  return query.replace(/｜/g, '|').replace(/[－—]/g, '-');
}

export function parseQuery(query: string): QueryAlternative[] {
  const out: QueryAlternative[] = [];
  for (const part of normalizeQuery(query).split(/\s*\|\s*|\s+OR\s+/i)) {
    const alt: QueryAlternative = { terms: [], exclude: [] };
    for (const word of part.split(/\s+/)) {
      if (!word || word === '-' || word === '|') continue;
      if (word.startsWith('-')) alt.exclude.push(word.slice(1));
      else alt.terms.push(word);
    }
    if (alt.terms.length) out.push(alt);
  }
  return out;
}

/** Whether the query runs as terms with alternatives and exclusions rather than as one pattern. */
export function isBooleanQuery(alternatives: readonly QueryAlternative[], regex: boolean, replaceOpen: boolean): boolean {
  if (regex || replaceOpen) return false;
  return alternatives.length > 1 || alternatives.some((a) => a.terms.length > 1 || a.exclude.length > 0);
}

export type PatternResult = { regex: RegExp; error?: undefined } | { regex?: undefined; error: UserRegExpError };

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

const WORD_CHAR = '[\\p{L}\\p{N}_]';

/** The expression for a term or a whole query; global and Unicode, case-insensitive unless asked. */
export function compilePattern(text: string, modes: SearchModes): PatternResult {
  if (!text) return { error: 'empty' };
  if (text.length > USER_REGEXP_MAX_LENGTH) return { error: 'too-long' };
  const flags = modes.caseSensitive ? 'gu' : 'giu';
  let source = escapeRegExp(text);
  if (modes.regex) {
    const checked = compileUserRegExp(text, flags);
    if (!checked.regex) return { error: checked.error };
    source = text;
  }
  if (!modes.wholeWord) return { regex: new RegExp(source, flags) };
  try {
    return { regex: new RegExp(`(?<!${WORD_CHAR})(?:${source})(?!${WORD_CHAR})`, flags) };
  } catch {
    return { error: 'syntax' };
  }
}

/** The text a refused pattern shows in place of results. */
export function patternErrorText(error: UserRegExpError): { key: string; fallback: string } {
  return isTooComplex(error)
    ? { key: 'search.regexTooComplex', fallback: 'Regular expression too complex' }
    : { key: 'search.invalidRegex', fallback: 'Invalid regular expression' };
}

const NON_ASCII_WORD = /[^\x00-\x7F]/;

/**
 * The same search in the native engine's syntax, or null when that engine would not find
 * what the page finds: its word boundaries know ASCII letters only, so a whole-word search
 * around other letters (or any whole-word regular expression) stays in the page.
 */
export function nativePattern(text: string, modes: SearchModes): string | null {
  if (!text) return null;
  const prefix = modes.caseSensitive ? '' : '(?i)';
  if (modes.regex) return modes.wholeWord ? null : prefix + text;
  const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  if (!modes.wholeWord) return prefix + escaped;
  if (NON_ASCII_WORD.test(text)) return null;
  return `${prefix}\\b(?:${escaped})\\b`;
}
