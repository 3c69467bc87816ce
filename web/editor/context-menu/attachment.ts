// Attachment links under the pointer: a wiki link or embed to a file that is
// neither an image nor a note, or a Markdown link to a file:/// address.

import type { EditorState } from '@codemirror/state';

export interface AttachmentLink {
  from: number;
  to: number;
  kind: 'wiki' | 'file';
  /** The file the link names: the wiki target, or the file:/// address. */
  target: string;
}

const IMAGE_EXT = /\.(?:png|jpe?g|gif|webp|svg|bmp|ico|avif|tiff?)$/i;
const NOTE_EXT = /\.(?:md|markdown)$/i;
const HAS_EXT = /\.[A-Za-z0-9]{1,8}$/;

/** The attachment link covering `pos`; `isNote` tells whether a wiki target resolves to a note. */
export function attachmentLinkAt(state: EditorState, pos: number, isNote: (target: string) => boolean = () => false): AttachmentLink | null {
  const line = state.doc.lineAt(pos);
  const offset = pos - line.from;
  for (const m of line.text.matchAll(/!?\[\[([^\]\n]+)\]\]/g)) {
    const start = m.index;
    if (offset < start || offset > start + m[0].length) continue;
    const target = m[1]!.split('|')[0]!.split('#')[0]!.trim();
    if (!target || IMAGE_EXT.test(target) || NOTE_EXT.test(target) || !HAS_EXT.test(target) || isNote(target)) return null;
    return { from: line.from + start, to: line.from + start + m[0].length, kind: 'wiki', target };
  }
  for (const m of line.text.matchAll(/!?\[[^\]\n]*\]\((file:\/\/\/[^)\s]+)\)/gi)) {
    const start = m.index;
    if (offset < start || offset > start + m[0].length) continue;
    return { from: line.from + start, to: line.from + start + m[0].length, kind: 'file', target: m[1]! };
  }
  return null;
}
