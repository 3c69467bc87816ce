// Safe compilation of regular expressions typed by the user (find panel,
// toolbar text actions, plugins): a pattern with nested or too many
// repetitions could freeze the page on a long note, so it is refused.

import safeRegex from 'safe-regex2';

export type UserRegExpError = 'empty' | 'too-long' | 'bad-flags' | 'syntax' | 'unsafe';

export interface UserRegExpLimits {
  /** Longest accepted pattern (characters). */
  maxLength?: number;
  /** Most repetitions the pattern may hold in total. */
  limit?: number;
}

export type UserRegExpResult = { regex: RegExp; error?: undefined } | { regex?: undefined; error: UserRegExpError };

export const USER_REGEXP_MAX_LENGTH = 512;
export const USER_REGEXP_REPETITION_LIMIT = 25;

export function compileUserRegExp(text: string, flags = '', limits: UserRegExpLimits = {}): UserRegExpResult {
  const maxLength = limits.maxLength ?? USER_REGEXP_MAX_LENGTH;
  if (!text) return { error: 'empty' };
  if (text.length > maxLength) return { error: 'too-long' };
  let regex: RegExp;
  try {
    regex = new RegExp(text, flags);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { error: /flag/i.test(message) ? 'bad-flags' : 'syntax' };
  }
  let safe = false;
  try {
    safe = safeRegex(regex, { limit: limits.limit ?? USER_REGEXP_REPETITION_LIMIT });
  } catch {
    safe = false;
  }
  return safe ? { regex } : { error: 'unsafe' };
}

/** Unsafe and too long patterns read "too complex"; every other refusal "invalid". */
export function isTooComplex(error: UserRegExpError): boolean {
  return error === 'unsafe' || error === 'too-long';
}
