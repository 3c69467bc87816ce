// What the editor knows of the workspace's links: a provider each pane's host gives its
// editor, read from the editor's state. Without one every link counts as resolved and
// nothing is completed.

import type { EditorState } from '@codemirror/state';
import { editorHostFacet } from '../core/editor-host';

export interface WikiFile {
  path: string;
  basename: string;
  title?: string;
  mtime: number;
}

/** A block a link may point at; `id` is "" when it has none yet. */
export interface WikiBlock {
  path: string;
  id: string;
  text: string;
  line: number;
  fromLine: number;
  toLine: number;
  /** Where a new id is written (0-based). */
  writeLine: number;
}

export interface WikiLinkProvider {
  files(): readonly WikiFile[];
  attachments(): readonly WikiFile[];
  aliases(): readonly { alias: string; path: string }[];
  /** Whether a link path written in `sourcePath` leads to a file. */
  resolve(path: string, sourcePath: string): boolean;
  resolvePath(path: string): string | null;
  sourcePath(): string;
  linkFormat(): 'markdown' | 'wikilink';
  /** The headings of the note a link path leads to; null when it leads nowhere. */
  headings?(path: string): { level: number; heading: string }[] | null;
  /** Reads notes for embeds. */
  embedReader?(): EmbedReader;
  /** The notes linking to block `id` of the shown note; empty when the block's recorded line is not `line`. */
  blockBacklinks?(id: string, line: number): { src: string; line: number }[];
  /** Opens a note at a zero-based line. */
  openAt?(path: string, line: number): void;
  /** Creates an empty note when it is missing. */
  createFile?(path: string): Promise<void>;
  /** The blocks of the note a link path leads to whose text or id holds every word of the query. */
  blockCandidates?(linkPath: string, query: string): Promise<WikiBlock[]>;
  /** Up to 200 headings of every note containing the query. */
  globalHeadings?(query: string): { file: string; heading: string; level: number }[];
  /** Up to 200 blocks of every note for the query, the shown note's first. */
  globalBlocks?(query: string): Promise<WikiBlock[]>;
  /** Ends the block's last line with " ^id" unless it ends with an id; false when the note is missing. */
  ensureBlockId?(path: string, id: string, firstLine: number, writeLine: number): Promise<boolean>;
  /** How a link names a note: its name when unique, else its path without ".md". */
  linkLabel?(path: string): string;
}

import type { EmbedReader } from './embeds';

/** The link provider of the editor whose state this is; null when its host gives none. */
export function wikiLinkProvider(state: EditorState): WikiLinkProvider | null {
  return state.facet(editorHostFacet).wikiLinks ?? null;
}
