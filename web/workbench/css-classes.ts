// Style classes a note asks for in its front matter (`cssclasses`), applied to the editor
// host of the pane that shows it.
import { parse } from 'yaml';
import { frontMatterYaml } from '../markdown/frontmatter';

const MAX_CLASSES = 16;
const MAX_LENGTH = 64;
const VALID = /^[A-Za-z0-9_-]+$/;

/** The usable classes of a `cssclasses` value: a list, or a string split at commas. */
export function styleClasses(value: unknown): string[] {
  const items = Array.isArray(value) ? value : typeof value === 'string' ? value.split(',') : [];
  const out: string[] = [];
  for (const item of items) {
    if (typeof item !== 'string') continue;
    const name = item.trim().replace(/^\.+/, '');
    if (!name || name.length > MAX_LENGTH || !VALID.test(name) || out.includes(name)) continue;
    out.push(name);
    if (out.length === MAX_CLASSES) break;
  }
  return out;
}

/**
 * Puts the classes on the host: removes those added earlier and no longer listed, and never
 * takes over a class the host carried itself. Answers the classes now added.
 */
export function applyStyleClasses(host: Element, classes: readonly string[], added: ReadonlySet<string>): Set<string> {
  for (const name of added) if (!classes.includes(name)) host.classList.remove(name);
  const now = new Set<string>();
  for (const name of classes) {
    if (added.has(name)) {
      now.add(name);
      continue;
    }
    if (host.classList.contains(name)) continue;
    host.classList.add(name);
    now.add(name);
  }
  return now;
}

/** The `cssclasses` value of a note's front matter, or undefined (none, or not readable). */
export function frontMatterClasses(text: string): unknown {
  const yaml = frontMatterYaml(text);
  if (yaml === null) return undefined;
  try {
    const data: unknown = parse(yaml);
    return typeof data === 'object' && data !== null ? (data as Record<string, unknown>).cssclasses : undefined;
  } catch {
    return undefined;
  }
}
