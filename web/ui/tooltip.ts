// Hover tooltips are the elements' `title` texts, shown by the toolkit while the pointer rests on
// them. When a menu, popover or dialog opens over the pointer the tooltip must not stay on top of
// it (or come back when the pointer moves a pixel inside the anchor), so the titles under the
// pointer are held back until the pointer leaves their element.

const HELD = 'data-held-title';

/** Hides the tooltips of the hovered elements; each title comes back once the pointer leaves its element. */
export function closeTooltips(doc: Document = document): void {
  let hovered: Element[];
  try {
    hovered = [...doc.querySelectorAll(':hover')];
  } catch {
    return;
  }
  for (const node of hovered) {
    const title = node.getAttribute('title');
    if (!title || node.hasAttribute(HELD)) continue;
    node.setAttribute(HELD, title);
    node.removeAttribute('title');
    node.addEventListener('pointerleave', () => restoreTitle(node), { once: true });
  }
}

function restoreTitle(node: Element): void {
  const title = node.getAttribute(HELD);
  node.removeAttribute(HELD);
  // A title set while the tooltip was held wins over the held one.
  if (title !== null && !node.hasAttribute('title')) node.setAttribute('title', title);
}
