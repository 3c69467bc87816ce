// The state of opening the browser database, as start-up reports it. The storage layer
// sets the phase and throws `StorageUnavailableError` when the database cannot be opened.

export type StoragePhase = 'idle' | 'opening' | 'blocked' | 'ready' | 'error';

let phase: StoragePhase = 'idle';

export function storagePhaseNow(): StoragePhase {
  return phase;
}

export function setStoragePhase(next: StoragePhase): void {
  phase = next;
}

/** Opening the IndexedDB database `velk` was blocked, timed out or failed. */
export class StorageUnavailableError extends Error {
  constructor(message = 'The local database could not be opened') {
    super(message);
    this.name = 'StorageUnavailableError';
  }
}

export function isStorageUnavailable(error: unknown): boolean {
  return (
    error instanceof StorageUnavailableError ||
    (typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'StorageUnavailableError')
  );
}
