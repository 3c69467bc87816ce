// Setting one property of a note's front matter in place, only where the property is
// already there (a rename keeps a note's title in step with its file name this way).
import { frontMatterEnd } from '../markdown/frontmatter';
import { yamlText } from '../markdown/yaml-scalar';

/** The text with the property's value replaced; null when the front matter lacks the property. */
export function setFrontMatterField(text: string, key: string, value: string): string | null {
  const lines = text.split('\n');
  const close = frontMatterEnd(lines);
  const keyPattern = new RegExp(`^${key.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*:`, 'i');
  for (let i = 1; i < close; i++) {
    const line = lines[i]!;
    const bare = line.replace(/\r$/, '');
    if (!keyPattern.test(bare)) continue;
    const colon = bare.indexOf(':');
    lines[i] = `${bare.slice(0, colon)}: ${yamlText(value)}${line.endsWith('\r') ? '\r' : ''}`;
    return lines.join('\n');
  }
  return null;
}
