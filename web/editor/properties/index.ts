// The properties card in the live editor and the document-level property
// operations the application's commands call.

import type { EditorView } from '@codemirror/view';
import { uiLanguage } from '../../i18n/texts';
import { registerBlockRenderers } from '../blocks/renderers';
import { markNewlyAdded, propertiesCardOf, propertiesWidget, whenRowShown } from './card';
import { addTypedProperty, hasProperty, minimalChange } from './frontmatter-edit';

export function installProperties(): void {
  registerBlockRenderers({ properties: propertiesWidget });
}

/** The first free name for a new property: the base, then base2, base3, … */
export function newPropertyName(text: string, base: string): string {
  if (!hasProperty(text, base)) return base;
  for (let n = 2; ; n++) if (!hasProperty(text, `${base}${n}`)) return `${base}${n}`;
}

/**
 * Adds an empty text property to the note and opens its value editor once the
 * card shows it. The English name uses a hyphen: a key may hold no space.
 */
export function addPropertyToDocument(view: EditorView): string {
  const text = view.state.doc.toString();
  const name = newPropertyName(text, uiLanguage() === 'zh' ? '新属性' : 'New-property');
  const next = addTypedProperty(text, name, 'text');
  const { from, to, insert } = minimalChange(text, next);
  markNewlyAdded(view, name);
  view.dispatch({ changes: { from, to, insert }, userEvent: 'input.frontmatter' });
  whenRowShown(view, name, (card, row) => {
    const found = card.rows.find((r) => r.key === name);
    const value = row.querySelector<HTMLElement>('.md-props-value');
    if (found && value) card.openValueEditor(found, value);
  });
  return name;
}

/** Opens the card's add form with the focus in the key field; false when no card was found within two frames. */
export function focusAddPropertyForm(view: EditorView): Promise<boolean> {
  return new Promise((resolve) => {
    let frames = 0;
    const tryOpen = () => {
      const card = propertiesCardOf(view.dom.querySelector('.md-props'));
      const wrap = view.dom.querySelector<HTMLElement>('.md-props-add-wrap');
      if (card && wrap) {
        if (!wrap.querySelector('.md-props-add-form')) card.toggleAddForm(wrap);
        else wrap.querySelector<HTMLInputElement>('.md-props-add-form input')?.focus();
        resolve(true);
      } else if (++frames > 2) resolve(false);
      else requestAnimationFrame(tryOpen);
    };
    tryOpen();
  });
}
