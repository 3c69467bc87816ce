// The editor's Markdown language: CommonMark with the GitHub extensions,
// subscript, superscript and emoji as the base, then the note dialect (whose
// Table and Emoji parsers replace the stock ones by name), with code-block
// languages loaded when a fence first names them.

import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { LanguageDescription, type LanguageSupport } from '@codemirror/language';
import { dialectExtensions } from '../markdown-dialect';

/** Code-block languages whose parsers are installed; each loads on first use. */
export const codeLanguages: LanguageDescription[] = [
  LanguageDescription.of({
    name: 'JavaScript', alias: ['js', 'javascript', 'mjs', 'cjs', 'node'], extensions: ['js', 'mjs', 'cjs'],
    load: async (): Promise<LanguageSupport> => (await import('@codemirror/lang-javascript')).javascript(),
  }),
  LanguageDescription.of({
    name: 'TypeScript', alias: ['ts', 'typescript'], extensions: ['ts', 'mts', 'cts'],
    load: async () => (await import('@codemirror/lang-javascript')).javascript({ typescript: true }),
  }),
  LanguageDescription.of({
    name: 'JSX', alias: ['jsx'], extensions: ['jsx'],
    load: async () => (await import('@codemirror/lang-javascript')).javascript({ jsx: true }),
  }),
  LanguageDescription.of({
    name: 'TSX', alias: ['tsx'], extensions: ['tsx'],
    load: async () => (await import('@codemirror/lang-javascript')).javascript({ jsx: true, typescript: true }),
  }),
  LanguageDescription.of({
    name: 'JSON', alias: ['json', 'json5'], extensions: ['json'],
    load: async () => (await import('@codemirror/lang-javascript')).javascript(),
  }),
  LanguageDescription.of({
    name: 'CSS', alias: ['css'], extensions: ['css'],
    load: async () => (await import('@codemirror/lang-css')).css(),
  }),
  LanguageDescription.of({
    name: 'HTML', alias: ['html', 'xhtml', 'htm'], extensions: ['html', 'htm'],
    load: async () => (await import('@codemirror/lang-html')).html(),
  }),
];

/** The Markdown language support of the note editor. */
export function markdownSupport(): LanguageSupport {
  return markdown({
    base: markdownLanguage,
    extensions: dialectExtensions,
    codeLanguages,
    completeHTMLTags: false,
    addKeymap: false,
    pasteURLAsLink: false,
  });
}
