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

/**
 * A package refused before any converter reads it: damaged, inflating past its limits, or
 * carrying document type declarations. A kind of parse failure, told as "too large or damaged".
 */
export class DocxRefusedError extends DocxParseError {
  constructor(readonly reason: string) {
    super(new Error(reason));
    this.name = 'DocxRefusedError';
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

