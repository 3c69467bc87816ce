// The errors of the LAN client: the connection is gone, another device holds the note, or the
// host changed the note and the text went into a conflict copy.
import { pairText } from '../i18n/texts';
import { LAN_TEXTS } from './texts';

export class RemoteAuthError extends Error {
  constructor(message: string = pairText(LAN_TEXTS.authExpired)) {
    super(message);
    this.name = 'RemoteAuthError';
  }
}

export class RemoteLockError extends Error {
  constructor(message: string = pairText(LAN_TEXTS.editedElsewhere)) {
    super(message);
    this.name = 'RemoteLockError';
  }
}

export class RemoteConflictError extends Error {
  readonly conflictPath: string;

  constructor(conflictPath: string) {
    super(pairText(LAN_TEXTS.conflictSaved) + conflictPath);
    this.name = 'RemoteConflictError';
    this.conflictPath = conflictPath;
  }
}

/** A `{status}` text of the table with the status filled in. */
export function statusText(pair: { zh: string; en: string }, status: number): string {
  return pairText(pair).replace('{status}', String(status));
}
