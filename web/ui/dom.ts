// One element with a class and text: the sidebar panes build their rows from it.
export function el<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export interface ButtonOptions {
  title?: string;
  onClick?(event: MouseEvent): void;
}

/** A `type="button"` button with a class and a text; an optional tooltip and click action. */
export function button(doc: Document, className: string, text: string, options: ButtonOptions = {}): HTMLButtonElement {
  const node = el(doc, 'button', className, text);
  node.type = 'button';
  if (options.title) node.title = options.title;
  const onClick = options.onClick;
  if (onClick) node.addEventListener('click', (event) => onClick(event));
  return node;
}
