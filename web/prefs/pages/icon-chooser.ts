// Choosing an icon for a toolbar item: the program's own icons first, then every Lucide icon,
// searched by name.
import { pairText } from '../../i18n/texts';
import { icon, iconNames, loadLucideIcon, lucideIconNames } from '../../ui/icons';
import { el } from '../../ui/dom';

const SHOWN = 60;

/** Matching names, the program's own first, without repeats. */
export function iconMatches(own: readonly string[], lucide: readonly string[], query: string): string[] {
  const q = query.trim().toLowerCase();
  const names = [...new Set([...own, ...lucide])];
  return (q ? names.filter((n) => n.includes(q)) : names).slice(0, SHOWN);
}

/** The chooser; `onPick` gets a name, or null for the item's default icon. */
export function iconChooser(doc: Document, onPick: (name: string | null) => void, onCancel: () => void,
  lucide: () => Promise<string[]> = lucideIconNames): HTMLElement {
  const box = el(doc, 'div', 'icon-chooser');
  const search = el(doc, 'input', 'icon-chooser-search');
  search.type = 'search';
  search.placeholder = pairText('搜索图标（内置 + Lucide）…', 'Search icons (built-in + Lucide)…');
  const list = el(doc, 'div', 'icon-chooser-list');
  let all: string[] = [];
  const draw = () => list.replaceChildren(...iconMatches(iconNames(), all, search.value).map((name) => {
    const b = el(doc, 'button', 'icon-chooser-item');
    b.type = 'button';
    b.title = name;
    b.dataset.name = name;
    b.append(icon(name, 18));
    if (!b.querySelector('svg')) void loadLucideIcon(name).then((ok) => ok && b.replaceChildren(icon(name, 18)));
    b.addEventListener('click', () => onPick(name));
    return b;
  }));
  search.addEventListener('input', draw);
  const reset = el(doc, 'button', 'icon-chooser-default', pairText('默认图标', 'Default icon'));
  reset.type = 'button';
  reset.addEventListener('click', () => onPick(null));
  const cancel = el(doc, 'button', undefined, pairText('取消', 'Cancel'));
  cancel.type = 'button';
  cancel.addEventListener('click', onCancel);
  box.append(search, list, reset, cancel);
  draw();
  void lucide().then((names) => {
    all = names;
    draw();
  }, () => undefined);
  return box;
}
