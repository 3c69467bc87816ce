// The editor's Markdown language: CommonMark with the GitHub extensions,
// subscript, superscript and emoji as the base, then the note dialect (whose
// Table and Emoji parsers replace the stock ones by name), with the grammars of
// fenced code blocks taken from the language-data catalogue, each loaded when a
// fence first names it.

import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import type { LanguageSupport } from '@codemirror/language';
import { languages } from '@codemirror/language-data';
import { dialectExtensions } from '../markdown-dialect';

/** The Markdown language support of the note editor. */
export function markdownSupport(): LanguageSupport {
  return markdown({
    base: markdownLanguage,
    extensions: dialectExtensions,
    codeLanguages: languages,
    completeHTMLTags: false,
    addKeymap: false,
    pasteURLAsLink: false,
  });
}
