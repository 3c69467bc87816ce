import { describe, expect, it } from 'vitest';
import { compileUserRegExp, isTooComplex } from './regex';

describe('compileUserRegExp', () => {
  it.each([
    ['', '', 'empty'],
    ['a'.repeat(513), '', 'too-long'],
    ['(a', '', 'syntax'],
    ['a', 'gq', 'bad-flags'],
    ['(a+)+$', '', 'unsafe'],
    ['(x*)*y', 'u', 'unsafe'],
    [Array.from({ length: 26 }, () => 'a*').join(''), '', 'unsafe'],
  ])('refuses %j with flags %j as %s', (text, flags, error) => {
    expect(compileUserRegExp(text, flags).error).toBe(error);
  });

  it('compiles a plain pattern with its flags', () => {
    const { regex } = compileUserRegExp('fo+\\d', 'gi');
    expect(regex?.flags).toBe('gi');
    expect('xFOO1'.replace(regex!, '-')).toBe('x-');
  });

  it('takes its limits from the caller', () => {
    expect(compileUserRegExp('abcd', '', { maxLength: 3 }).error).toBe('too-long');
    expect(compileUserRegExp('a*b*c*', '', { limit: 2 }).error).toBe('unsafe');
    expect(compileUserRegExp('a*b*c*', '', { limit: 3 }).regex).toBeInstanceOf(RegExp);
  });

  it('calls unsafe and too long patterns too complex, the rest invalid', () => {
    expect(['empty', 'too-long', 'bad-flags', 'syntax', 'unsafe'].filter((e) => isTooComplex(e as never))).toEqual(['too-long', 'unsafe']);
  });
});
