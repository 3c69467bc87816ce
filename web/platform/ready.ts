// A member of the application object whose subsystem starts later (the plugin platform, the
// work area before the shell is built) answers this error until the subsystem is there.

/** The error of a member whose subsystem has not started yet. */
export class NotReadyError extends Error {
  constructor(readonly member: string, readonly subsystem: string) {
    super(`velkApp.${member} is not ready: ${subsystem} has not started yet`);
    this.name = 'NotReadyError';
  }
}

/** The member's value, or null while it answers `NotReadyError` (other errors pass through). */
export function whenReady<T>(read: () => T): T | null {
  try {
    return read();
  } catch (error) {
    if (error instanceof NotReadyError) return null;
    throw error;
  }
}

/** The subsystem's value, or a `NotReadyError` naming the member that needed it. */
export function ready<T>(value: T | null | undefined, member: string, subsystem: string): T {
  if (value === null || value === undefined) throw new NotReadyError(member, subsystem);
  return value;
}
