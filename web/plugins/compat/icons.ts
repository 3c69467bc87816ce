// Icons by name: the program's icon set, plus the SVG icons plugins add.
import { icon as programIcon } from '../../ui/icons';

const added = new Map<string, string>();

export function addIcon(name: string, svgContent: string): void {
  added.set(name, svgContent);
}

export function removeIcon(name: string): void {
  added.delete(name);
}

export const iconRegistry = {
  has: (name: string) => added.has(name),
  get: (name: string) => added.get(name) ?? null,
};

export function getIconIds(): string[] {
  return [...added.keys()];
}

function fill(el: HTMLElement, name: string): void {
  const doc = el.ownerDocument;
  const custom = added.get(name);
  if (custom !== undefined) {
    const template = doc.createElement('template');
    template.innerHTML = `<svg viewBox="0 0 100 100" width="16" height="16" fill="currentColor">${custom}</svg>`;
    template.content.querySelectorAll('script, foreignObject').forEach((n) => n.remove());
    el.append(template.content);
    return;
  }
  const span = programIcon(name.replace(/^lucide-/, ''));
  if (span.childElementCount > 0) {
    el.append(span);
    return;
  }
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = doc.createElementNS(svgNs, 'svg');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('viewBox', '0 0 16 16');
  const circle = doc.createElementNS(svgNs, 'circle');
  circle.setAttribute('cx', '8');
  circle.setAttribute('cy', '8');
  circle.setAttribute('r', '6');
  circle.setAttribute('fill', 'none');
  circle.setAttribute('stroke', 'currentColor');
  svg.append(circle);
  el.append(svg);
}

/** A `div.icon-<name>` holding the icon (a 16 px circle when the name is unknown). */
export function getIcon(name: string): HTMLElement {
  const div = document.createElement('div');
  div.className = `icon-${name}`;
  fill(div, name);
  return div;
}

export function setIcon(el: HTMLElement, name: string): void {
  for (const cls of [...el.classList]) if (cls.startsWith('icon-')) el.classList.remove(cls);
  el.classList.add(`icon-${name}`);
  el.replaceChildren();
  fill(el, name);
}

export function displayTooltip(el: HTMLElement, text: string): void {
  el.classList.add('has-tooltip');
  el.setAttribute('aria-label', text);
}
