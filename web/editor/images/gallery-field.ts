// The galleries of a note, kept in the editor state: the valid ones (shown as a grid) and
// the broken ones (shown with what is wrong), scanned again after every change that may
// touch one.
import { StateField, type Text } from '@codemirror/state';
import { scanGalleries, type BrokenGallery, type Gallery } from '../image-layout';

export interface GalleryState {
  galleries: Gallery[];
  broken: BrokenGallery[];
}

const empty: GalleryState = { galleries: [], broken: [] };

function scan(doc: Text): GalleryState {
  const text = doc.toString();
  return text.includes('velk-gallery') ? scanGalleries(text) : empty;
}

/** The galleries of the document, scanned again after every change that may touch one. */
export const galleryField = StateField.define<GalleryState>({
  create: (state) => scan(state.doc),
  update(value, tr) {
    if (!tr.docChanged) return value;
    if (!value.galleries.length && !value.broken.length) {
      let inserted = false;
      tr.changes.iterChanges((_a, _b, _c, _d, text) => {
        if (text.toString().includes('velk-gallery')) inserted = true;
      });
      if (!inserted) return value;
    }
    return scan(tr.state.doc);
  },
});

/** A gallery's text: from its opening line's start to its closing line's end. */
export interface GallerySpan {
  from: number;
  to: number;
}

export function gallerySpan(doc: Text, gallery: Gallery): GallerySpan {
  return { from: doc.line(gallery.startLine + 1).from, to: doc.line(gallery.endLine + 1).to };
}

/** The valid gallery whose lines hold `pos` (its first line's start and last line's end included). */
export function galleryAt(doc: Text, galleries: readonly Gallery[], pos: number): Gallery | null {
  const line = doc.lineAt(pos).number - 1;
  // Galleries are in document order and never nest.
  let lo = 0;
  let hi = galleries.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const g = galleries[mid]!;
    if (line < g.startLine) hi = mid - 1;
    else if (line > g.endLine) lo = mid + 1;
    else return g;
  }
  return null;
}
