// The preview of a theme in the market: the downloaded picture when one loads, else a
// miniature window drawn in colours that follow the entry's modes and id.
import { el } from '../../plugins';
import { firstLoading } from '../../plugins';

/** djb2 of a text, as a hue 0–359. */
export function hueOf(text: string): number {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = ((hash << 5) + hash + text.charCodeAt(i)) | 0;
  return Math.abs(hash) % 360;
}

export interface MiniaturePalette {
  background: string;
  sidebar: string;
  text: string;
  accent: string;
}

/** Light and dark palettes with an accent from the id; dark only when the theme has no light mode. */
export function miniaturePalettes(id: string, modes: readonly string[] | undefined): MiniaturePalette[] {
  const hue = hueOf(id);
  const light = { background: `hsl(${hue} 30% 97%)`, sidebar: `hsl(${hue} 25% 91%)`, text: `hsl(${hue} 15% 25%)`, accent: `hsl(${hue} 65% 45%)` };
  const dark = { background: `hsl(${hue} 18% 14%)`, sidebar: `hsl(${hue} 18% 19%)`, text: `hsl(${hue} 12% 82%)`, accent: `hsl(${hue} 70% 62%)` };
  const list = modes?.length ? modes : ['light'];
  const out: MiniaturePalette[] = [];
  if (list.includes('light')) out.push(light);
  if (list.includes('dark')) out.push(dark);
  return out.length ? out : [light];
}

function miniature(doc: Document, palette: MiniaturePalette): HTMLElement {
  const part = (className: string, background: string, width?: string) => {
    const node = el(doc, 'div', className);
    node.style.background = background;
    if (width) node.style.width = width;
    return node;
  };
  const body = el(doc, 'div', 'theme-miniature-body');
  body.append(part('theme-miniature-heading', palette.accent), ...[90, 75, 82, 60].map((w) => part('theme-miniature-line', palette.text, `${w}%`)));
  const pane = part('theme-miniature', palette.background);
  pane.append(part('theme-miniature-side', palette.sidebar), body);
  return pane;
}

export function themePreview(doc: Document, entry: { id: string; modes?: readonly string[] | undefined }, addresses: readonly string[]): HTMLElement {
  const box = el(doc, 'div', 'theme-market-preview');
  const drawn = el(doc, 'div', 'theme-miniatures');
  drawn.append(...miniaturePalettes(entry.id, entry.modes).map((p) => miniature(doc, p)));
  box.append(drawn);
  if (addresses.length) box.append(firstLoading(doc, addresses, () => drawn.remove()));
  return box;
}
