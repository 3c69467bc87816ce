// The program's version as the page knows it, and the one way versions are compared:
// semantic-version precedence, so a pre-release comes before its release.
import semver from 'semver';

/** The program's version; the native side and package.json carry the same one. */
export const APP_VERSION = '0.1.17';

const SHORT = /^(\d+)(?:\.(\d+))?(?:\.(\d+))?((?:[-+].*)?)$/;

/**
 * The version without a leading "v" when it is a semantic version; a missing minor or
 * patch counts as 0 ("1.2" is "1.2.0"). Null for anything else.
 */
export function validVersion(version: unknown): string | null {
  if (typeof version !== 'string') return null;
  const bare = version.trim().replace(/^[vV]/, '');
  const valid = semver.valid(bare);
  if (valid) return valid;
  const short = SHORT.exec(bare);
  return short ? semver.valid(`${short[1]}.${short[2] ?? 0}.${short[3] ?? 0}${short[4]}`) : null;
}

/** <0, 0 or >0 by semantic-version precedence; a text that is no version compares equal to anything. */
export function compareVersions(a: unknown, b: unknown): number {
  const va = validVersion(a);
  const vb = validVersion(b);
  if (!va || !vb) return 0;
  return semver.compare(va, vb);
}

export const isNewer = (a: unknown, b: unknown): boolean => compareVersions(a, b) > 0;
