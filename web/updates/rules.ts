// Version comparison, the staged-rollout test and the release-notes texts.
import { APP_VERSION, compareVersions, isNewer } from '../platform/version';

export { compareVersions, isNewer };

export const BUILT_IN_VERSION = APP_VERSION;

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export const rolloutBucket = (id: string) => fnv1a(id) % 100;

/** Whether an installation is offered a release with this `rollout` value. */
export function rolloutAllows(rollout: unknown, installationId: string | null): boolean {
  if (rollout === undefined || rollout === null || rollout === '') return true;
  const value = typeof rollout === 'number' ? rollout : Number(rollout);
  if (!Number.isFinite(value) || value >= 100) return true;
  if (value <= 0) return false;
  if (!installationId) return true;
  return rolloutBucket(installationId) < value;
}

export type NotesDocument = Record<string, string>;

function block(version: string, notes: string): string {
  return `## v${version}\n\n${notes.trim()}`;
}

/** Every version newer than `since`, and `since` itself, newest first. */
export function notesSince(doc: NotesDocument, since: string): { notes: string; latest: string; versions: string[] } | null {
  const all = Object.keys(doc).sort((a, b) => compareVersions(b, a));
  const versions = all.filter((v) => compareVersions(v, since) >= 0);
  if (!versions.length) return null;
  return { notes: versions.map((v) => block(v, doc[v] ?? '')).join('\n\n'), latest: all[0]!, versions };
}

/** Versions newer than `from` (all when empty) and not newer than `to`, newest first. */
export function notesBetween(doc: NotesDocument, from: string, to: string): string | null {
  const versions = Object.keys(doc)
    .filter((v) => (!from || isNewer(v, from)) && !isNewer(v, to))
    .sort((a, b) => compareVersions(b, a));
  return versions.length ? versions.map((v) => block(v, doc[v] ?? '')).join('\n\n') : null;
}
