// Small DOM builders shared by the plugin and theme market pages.
import { pairText } from '../../i18n/texts';
import { el } from '../../ui/dom';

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

/** A changelog folded under "Release notes"; opening it does not reach the card around it. */
export function releaseNotes(doc: Document, changelog: string, className = 'plugin-changelog'): HTMLElement {
  const details = el(doc, 'details', className);
  details.append(el(doc, 'summary', undefined, pairText('版本说明', 'Release notes')), el(doc, 'div', 'plugin-changelog-text', changelog));
  details.addEventListener('click', (event) => event.stopPropagation());
  return details;
}

export type MarketView = 'list' | 'cards';

/** The market dialogs' view until the user picks one: a list in a narrow window, else cards. */
export function defaultMarketView(doc: Document): MarketView {
  return (doc.defaultView?.innerWidth ?? 1000) < 700 ? 'list' : 'cards';
}

/** The button that switches a market dialog to the other view; it names the view it switches to. */
export function viewToggle(doc: Document, current: MarketView, onToggle: (next: MarketView) => void): HTMLButtonElement {
  const next: MarketView = current === 'list' ? 'cards' : 'list';
  return textButton(doc, next === 'cards' ? pairText('卡片视图', 'Card view') : pairText('列表视图', 'List view'), 'plugin-market-view', () => onToggle(next));
}
