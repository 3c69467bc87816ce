// Code highlighting with CodeMirror-5-style `cm-*` classes. The same tag
// mapping serves the editor (Markdown syntax and fenced code) and rendered
// output. Parsers load lazily and are cached per language; highlighting never
// loads one itself.

import { fenceBlocks } from '../markdown/fences';
import { LanguageDescription } from '@codemirror/language';
import { languages as catalogue } from '@codemirror/language-data';
import type { Parser } from '@lezer/common';
import { highlightTree, tagHighlighter, tags as t } from '@lezer/highlight';
import { fenceLanguageName } from '../markdown/syntax';

/** Syntax tags to `cm-*` classes, one table for every editing mode and for output. */
export const cmClassHighlighter = tagHighlighter([
  { tag: [t.keyword, t.modifier, t.self], class: 'cm-keyword' },
  { tag: [t.atom, t.bool, t.null], class: 'cm-atom' },
  { tag: t.number, class: 'cm-number' },
  { tag: [t.definition(t.variableName), t.definition(t.propertyName), t.function(t.definition(t.variableName))], class: 'cm-def' },
  { tag: t.variableName, class: 'cm-variable' },
  { tag: [t.local(t.variableName), t.special(t.variableName)], class: 'cm-variable-2' },
  { tag: [t.typeName, t.className, t.namespace], class: 'cm-variable-3' },
  { tag: t.propertyName, class: 'cm-property' },
  { tag: t.operator, class: 'cm-operator' },
  { tag: t.comment, class: 'cm-comment' },
  { tag: [t.string, t.character, t.attributeValue], class: 'cm-string' },
  { tag: [t.regexp, t.escape, t.special(t.string), t.url], class: 'cm-string-2' },
  { tag: [t.meta, t.annotation, t.processingInstruction], class: 'cm-meta' },
  { tag: [t.function(t.variableName), t.standard(t.variableName)], class: 'cm-builtin' },
  { tag: t.bracket, class: 'cm-bracket' },
  { tag: t.tagName, class: 'cm-tag' },
  { tag: t.attributeName, class: 'cm-attribute' },
  { tag: t.heading, class: 'cm-header' },
  { tag: t.quote, class: 'cm-quote' },
  { tag: t.contentSeparator, class: 'cm-hr' },
  { tag: t.link, class: 'cm-link' },
  { tag: t.invalid, class: 'cm-error' },
  { tag: t.inserted, class: 'cm-positive' },
  { tag: t.deleted, class: 'cm-negative' },
  { tag: t.strong, class: 'cm-strong' },
  { tag: t.emphasis, class: 'cm-em' },
  { tag: t.labelName, class: 'cm-qualifier' },
]);

export interface CodeLanguage {
  readonly name: string;
  readonly aliases: readonly string[];
  load(): Promise<Parser>;
}

/**
 * Languages whose parsers ship with the program. Further languages join with
 * `registerCodeLanguage`; a name none of them knows is looked up in the
 * language-data catalogue, which the editor's code blocks use too.
 */
const languages: CodeLanguage[] = [
  { name: 'javascript', aliases: ['js', 'mjs', 'cjs', 'node'], load: async () => (await import('@lezer/javascript')).parser },
  { name: 'typescript', aliases: ['ts', 'mts', 'cts'], load: async () => (await import('@lezer/javascript')).parser.configure({ dialect: 'ts' }) },
  { name: 'jsx', aliases: [], load: async () => (await import('@lezer/javascript')).parser.configure({ dialect: 'jsx' }) },
  { name: 'tsx', aliases: [], load: async () => (await import('@lezer/javascript')).parser.configure({ dialect: 'jsx ts' }) },
  { name: 'css', aliases: [], load: async () => (await import('@lezer/css')).parser },
  { name: 'html', aliases: ['htm', 'xhtml'], load: async () => (await import('@lezer/html')).parser },
  { name: 'yaml', aliases: ['yml'], load: async () => (await import('@lezer/yaml')).parser },
  { name: 'markdown', aliases: ['md'], load: async () => (await import('./markdown-dialect')).dialectParser },
];

const loaded = new Map<string, Parser>();
const loading = new Map<string, Promise<Parser | null>>();

export function registerCodeLanguage(language: CodeLanguage): void {
  const at = languages.findIndex((l) => l.name === language.name);
  if (at >= 0) languages.splice(at, 1);
  languages.push(language);
  loaded.delete(language.name);
  loading.delete(language.name);
}

/** The language of a fence info string, or null. */
export function fenceLanguage(info: string): CodeLanguage | null {
  const name = fenceLanguageName(info);
  if (!name) return null;
  const exact = languages.find((l) => l.name === name || l.aliases.includes(name));
  if (exact) return exact;
  const words = name.split(/[^a-z0-9+#]+/);
  return languages.find((l) => words.includes(l.name) || l.aliases.some((a) => words.includes(a))) ?? catalogueLanguage(name);
}

const fromCatalogue = new Map<LanguageDescription, CodeLanguage>();

function catalogueLanguage(name: string): CodeLanguage | null {
  const description = LanguageDescription.matchLanguageName(catalogue, name, true);
  if (!description) return null;
  let language = fromCatalogue.get(description);
  if (!language) {
    language = { name: `catalogue:${description.name}`, aliases: [], load: async () => (await description.load()).language.parser };
    fromCatalogue.set(description, language);
  }
  return language;
}

export async function loadCodeLanguage(language: CodeLanguage): Promise<Parser | null> {
  const ready = loaded.get(language.name);
  if (ready) return ready;
  let pending = loading.get(language.name);
  if (!pending) {
    pending = language.load().then((parser) => {
      loaded.set(language.name, parser);
      return parser;
    }, (error: unknown) => {
      console.warn('[render] code language', language.name, error);
      loading.delete(language.name);
      return null;
    });
    loading.set(language.name, pending);
  }
  return pending;
}

/** Load the parsers of every fence language named in a note. */
export async function preloadCodeLanguages(markdown: string): Promise<void> {
  const wanted = new Set<CodeLanguage>();
  for (const block of fenceBlocks(markdown.split('\n'))) {
    const language = block.mark.info ? fenceLanguage(block.mark.info) : null;
    if (language) wanted.add(language);
  }
  await Promise.all([...wanted].map(loadCodeLanguage));
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

/** Code as HTML with highlighting spans when its language's parser is loaded, else escaped. */
export function highlightCode(code: string, info: string): string {
  const language = fenceLanguage(info);
  const parser = language && loaded.get(language.name);
  if (!parser) return escapeHtml(code);
  let html = '', pos = 0;
  highlightTree(parser.parse(code), cmClassHighlighter, (from, to, classes) => {
    if (from > pos) html += escapeHtml(code.slice(pos, from));
    html += `<span class="${classes}">${escapeHtml(code.slice(from, to))}</span>`;
    pos = to;
  });
  return html + escapeHtml(code.slice(pos));
}
