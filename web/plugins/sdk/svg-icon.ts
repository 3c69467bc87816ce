// Icons given by plugins as SVG path content: parsed as SVG and only its shapes kept, without
// event handlers or links, drawn with a round 1.8 stroke.
const SHAPES = new Set(['path', 'circle', 'rect', 'line', 'polyline', 'polygon', 'ellipse', 'g']);

export function pluginSvgIcon(doc: Document, content: string, size = 14): SVGSVGElement {
  const svg = doc.createElementNS('http://www.w3.org/2000/svg', 'svg');
  for (const [name, value] of Object.entries({ width: String(size), height: String(size), viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', 'stroke-width': '1.8', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' })) {
    svg.setAttribute(name, value);
  }
  const parsed = new DOMParser().parseFromString(`<svg xmlns="http://www.w3.org/2000/svg">${content}</svg>`, 'image/svg+xml');
  for (const shape of [...parsed.documentElement.children]) {
    if (!SHAPES.has(shape.localName)) continue;
    for (const element of [shape, ...shape.querySelectorAll('*')]) {
      for (const attribute of [...element.attributes]) if (/^on/i.test(attribute.name) || /href/i.test(attribute.name)) element.removeAttribute(attribute.name);
    }
    svg.append(doc.importNode(shape, true));
  }
  return svg;
}
