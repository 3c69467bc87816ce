// What Word import answers and how it fails; kept apart from the converter, which loads on first use.

export const DOCX_MAX_BYTES = 52428800;
export const MATH_ALT_PREFIX = 'velk-math:';

export class DocxTooLargeError extends Error {
  constructor() {
    super('docx too large');
    this.name = 'DocxTooLargeError';
  }
}

export class DocxParseError extends Error {
  constructor(cause: unknown) {
    super('docx parse failed', { cause });
    this.name = 'DocxParseError';
  }
}

export type DocxImageMode = 'embed' | 'extract';

export interface DocxImageRecord {
  placeholder: string;
  alt: string;
  blob?: Blob;
  ext?: string;
  suggestedName?: string;
  ignored: boolean;
  math: boolean;
  embedSrc?: string;
}

export interface DocxImportResult {
  markdown: string;
  images: DocxImageRecord[];
  simplified: number;
  notes: string[];
}

