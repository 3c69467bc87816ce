// Small DOM builders shared by the plugin and theme market pages.
import { el } from '../../prefs/dialog/rows';

export { el };

/** A text button whose click does not reach the row or card around it. */
export function textButton(doc: Document, label: string, className: string, onClick: () => void): HTMLButtonElement {
  const b = el(doc, 'button', className, label);
  b.type = 'button';
  b.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return b;
}
