// The packages compatibility plugins may `require`: the editor toolkit the program itself
// uses, a few old package names mapped onto their current homes, and small stand-ins.
import * as autocomplete from '@codemirror/autocomplete';
import * as commands from '@codemirror/commands';
import * as language from '@codemirror/language';
import * as search from '@codemirror/search';
import * as state from '@codemirror/state';
import * as view from '@codemirror/view';
import * as lezerCommon from '@lezer/common';
import * as lezerHighlight from '@lezer/highlight';
import * as lezerMarkdown from '@lezer/markdown';

function ucs2Decode(text: string): number[] {
  return Array.from(text, (ch) => ch.codePointAt(0)!);
}

const punycode = {
  toASCII: (text: string) => text,
  toUnicode: (text: string) => text,
  ucs2: { decode: ucs2Decode, encode: (points: number[]) => String.fromCodePoint(...points) },
  version: '2.1.0',
};

/** The module map; `moment` is read from the page's global when a plugin asks for it. */
export function compatModuleMap(win: { moment?: unknown } = globalThis as { moment?: unknown }): Record<string, unknown> {
  const map: Record<string, unknown> = {
    '@codemirror/state': state,
    '@codemirror/view': view,
    '@codemirror/language': language,
    '@codemirror/search': search,
    '@codemirror/commands': commands,
    '@codemirror/autocomplete': autocomplete,
    '@lezer/common': lezerCommon,
    '@lezer/highlight': lezerHighlight,
    '@lezer/markdown': lezerMarkdown,
    '@codemirror/stream-parser': language,
    '@codemirror/fold': language,
    '@codemirror/matchbrackets': language,
    '@codemirror/lang-markdown': language,
    '@codemirror/closebrackets': view,
    '@codemirror/comment': commands,
    '@codemirror/highlight': lezerHighlight,
    electron: {},
    '@codemirror/language-data': {},
    punycode,
  };
  Object.defineProperty(map, 'moment', { enumerable: true, get: () => win.moment });
  return map;
}
