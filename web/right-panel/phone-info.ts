// Phones have no right panel: the document info sheet shows the active note's outline, links,
// properties and counts instead. This gathers what the sheet shows from the editor and the index.
import type { DocumentInfo, InfoHeading, InfoLink } from '../phone';
import { extractMetadata } from '../index';
import type { LinkRow } from './link-rows';

export interface InfoSubject {
  text: string;
  /** The workspace path; null for a note outside the workspace or not saved. */
  path: string | null;
  name: string;
  headings: InfoHeading[];
  backlinks: LinkRow[];
  outgoing: LinkRow[];
}

const infoLink = (row: LinkRow, atLine: boolean): InfoLink => ({
  path: row.path,
  label: row.label,
  context: row.context,
  line: atLine ? row.line : 0,
  missing: !row.resolved,
});

export function documentInfoOf(subject: InfoSubject): DocumentInfo {
  const meta = extractMetadata(subject.text);
  const tags = [...new Set(meta.tags.map((t) => t.tag.replace(/^#/, '')).filter(Boolean))];
  const info: DocumentInfo = {
    text: subject.text,
    headings: subject.headings,
    path: subject.path,
    name: subject.name,
    frontMatter: { ...(meta.frontmatter ?? {}) },
    tags,
  };
  if (subject.path !== null) {
    // A backlink opens its source at the link's line; an outgoing link opens its target.
    info.links = { backlinks: subject.backlinks.map((row) => infoLink(row, true)), outgoing: subject.outgoing.map((row) => infoLink(row, false)) };
  }
  return info;
}
