import { describe, expect, it } from 'vitest';
import { parse } from 'yaml';
import { yamlText } from './yaml-scalar';

describe('a text value written as YAML', () => {
  it.each([
    ['New name', 'New name'],
    ['C++ notes', 'C++ notes'],
    ['日记 2024', '日记 2024'],
    ['a/b (draft)', 'a/b (draft)'],
    ['', '""'],
    [' padded', '" padded"'],
    ['a: b', '"a: b"'],
    ['a #b', '"a #b"'],
    ['#tag', '"#tag"'],
    ['true', '"true"'],
    ['Yes', '"Yes"'],
    ['off', '"off"'],
    ['null', '"null"'],
    ['~', '"~"'],
    ['42', '"42"'],
    ['1e3', '"1e3"'],
    ['0x1F', '"0x1F"'],
    ['.inf', '".inf"'],
    ['2024-01-05', '"2024-01-05"'],
    ['- item', '"- item"'],
    ['[a]', '"[a]"'],
    ['{a}', '"{a}"'],
    ['!tag', '"!tag"'],
    ['say "hi"', 'say "hi"'],
    ['"quoted"', '"\\"quoted\\""'],
    ['line\nbreak', '"line\\nbreak"'],
    ['back\\slash', 'back\\slash'],
  ])('%j → %s', (text, written) => {
    expect(yamlText(text)).toBe(written);
    expect(parse(`k: ${written}`)).toEqual({ k: text });
  });
});
