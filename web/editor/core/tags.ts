// Tags in note text: `#name` after the line start, whitespace, some opening
// punctuation or directly after a CJK character; colours in CSS are no tags.

/** The tag expression; group 1 is the name. Use a fresh copy (`new RegExp(tagPattern)`) for global scans. */
export const tagPattern = /(?<=^|[\s(（<，。！？；：、,;:!?]|[\p{scx=Han}\p{scx=Hiragana}\p{scx=Katakana}\p{scx=Hangul}])#([\p{L}\p{N}\p{M}_/-]+)/gu;

const onlyNumericRe = /^[\d/_-]+$/;
const hexColourRe = /^(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const cssColourPropertyRe = /(?:colou?r|background|border|outline|fill|stroke|shadow|accent|column-rule|text-decoration|caret|stop|flood|lighting|--[\w-]+)[\w-]*\s*:\s*[^;{}]*$/i;
const cssRuleLineRe = /^\s*[^{}]*\{.*\}?\s*$|^\s*\}/;
const cssDeclarationLineRe = /^\s*[a-z-]+\s*:\s*[^;]+;\s*$/i;

/** Whether a line looks like CSS (a rule with braces, or a single `property: value;` line). */
export function looksLikeCss(line: string): boolean {
  return (line.includes('{') || line.trim() === '}') && cssRuleLineRe.test(line) || cssDeclarationLineRe.test(line);
}

/** Whether `#name` at `index` of `line` is a hexadecimal colour standing in CSS. */
export function isCssColour(line: string, index: number, name: string): boolean {
  if (!hexColourRe.test(name)) return false;
  const after = line.charAt(index + 1 + name.length);
  if (after === ';' || after === ',' || after === ')' || after === '}') return true;
  if (line.trim() === `#${name}`) return true;
  return cssColourPropertyRe.test(line.slice(0, index));
}

export interface TagMatch {
  /** Offset of `#` in the line. */
  index: number;
  name: string;
}

/** The tags of one line (before node-based exclusions such as code and links). */
export function lineTags(line: string): TagMatch[] {
  if (!line.includes('#') || looksLikeCss(line)) return [];
  const found: TagMatch[] = [];
  for (const match of line.matchAll(new RegExp(tagPattern))) {
    const name = match[1];
    if (onlyNumericRe.test(name) || isCssColour(line, match.index, name)) continue;
    found.push({ index: match.index, name });
  }
  return found;
}
