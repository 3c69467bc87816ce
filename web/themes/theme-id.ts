// Theme ids become file and folder names inside the theme folder: one check keeps
// them there.

/**
 * The id as a single name inside the theme folder, or null when it could leave it or
 * hide: empty, ".", "..", a leading ".", a path separator or a control character.
 */
export function themeFileName(id: string): string | null {
  const name = id.trim();
  if (!name || name.startsWith('.')) return null;
  if (/[/\\]/.test(name)) return null;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(name)) return null;
  return name;
}
