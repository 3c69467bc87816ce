// The Markdown file export: the note's text with the line endings and byte-order mark its
// file had.
import { restoreLineEndings } from '../documents';
import { suggestedName } from '../documents';
import type { OpenDocument } from '../documents';

/** The file's text and the name it is offered under. */
export function markdownExport(doc: Pick<OpenDocument, 'name' | 'text' | 'bom' | 'crlf' | 'location'>): { blob: Blob; name: string } {
  const name = doc.location.kind === 'untitled' ? `${suggestedName(doc.name, doc.text)}.md` : doc.name;
  return { blob: new Blob([restoreLineEndings(doc)], { type: 'text/markdown' }), name };
}
