// Which notes may reference a file that is about to be deleted: Markdown links and images,
// wiki links and embeds, media `src` attributes and front-matter-style image lines.
import { baseName, isNotePath, parentPath, resolveRelPath } from '../workspace';

const MARKDOWN_LINK = /\[[^\]\n]*\]\(\s*<?([^)\s>]+)>?(?:\s+["'][^"'\n]*["'])?\s*\)/g;
const WIKI_LINK = /(!?)\[\[([^\]|#\n]+)(?:#[^\]|\n]*)?(?:\|[^\]\n]*)?\]\]/g;
const MEDIA_SRC = /<(?:img|audio|video|source)\b[^>]*?\bsrc\s*=\s*["']([^"']+)["']/gi;
const PROPERTY_LINE = /^\s*(?:image|cover|banner|attachments?)\s*:\s*(.+)$/gim;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const DRIVE = /^[a-z]:[\\/]/i;

interface Target {
  text: string;
  embed: boolean;
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function targetsOf(text: string): Target[] {
  const targets: Target[] = [];
  for (const match of text.matchAll(MARKDOWN_LINK)) targets.push({ text: match[1]!, embed: false });
  for (const match of text.matchAll(WIKI_LINK)) targets.push({ text: match[2]!.trim(), embed: match[1] === '!' });
  for (const match of text.matchAll(MEDIA_SRC)) targets.push({ text: match[1]!, embed: false });
  for (const match of text.matchAll(PROPERTY_LINE)) {
    for (const part of match[1]!.replace(/[[\]]/g, '').split(',')) {
      const clean = part.trim().replace(/^["']|["']$/g, '').trim();
      if (clean) targets.push({ text: clean, embed: false });
    }
  }
  return targets;
}

const stem = (name: string) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);

function matches(target: Target, notePath: string, file: string): boolean {
  const raw = decode(target.text.trim());
  if (!raw || (SCHEME.test(raw) && !DRIVE.test(raw))) return false;
  const lowerFile = file.toLowerCase();
  const resolved = raw.startsWith('/') ? resolveRelPath('', raw) : resolveRelPath(parentPath(notePath), raw);
  if (resolved !== null && resolved.toLowerCase() === lowerFile) return true;
  const last = baseName(raw).toLowerCase();
  const fileName = baseName(file).toLowerCase();
  if (last === fileName) return true;
  return target.embed && stem(last) === stem(fileName);
}

/** The notes (sorted by path, each once) whose text may reference one of the files. */
export function notesReferencing(files: readonly string[], notes: ReadonlyMap<string, string>): string[] {
  const found: string[] = [];
  for (const [path, text] of notes) {
    if (!isNotePath(path) || files.includes(path)) continue;
    const targets = targetsOf(text);
    if (files.some((file) => targets.some((target) => matches(target, path, file)))) found.push(path);
  }
  return found.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
