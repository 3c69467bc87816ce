// The status-bar badges of the writing modes: while focus mode or typewriter
// mode is on its badge shows, marked active; it is hidden while the mode is off.

import { pairText } from '../../i18n/texts';
import type { EditorSettings } from './editor-settings';

const badges = [
  { setting: 'focusMode', className: 'status-focus-mode', text: () => pairText('专注模式', 'Focus Mode') },
  { setting: 'typewriterMode', className: 'status-typewriter-mode', text: () => pairText('打字机模式', 'Typewriter Mode') },
] as const;

export class WritingModeBadges {
  readonly element: HTMLSpanElement;
  private readonly items: HTMLSpanElement[];

  constructor(doc: Document = document) {
    this.element = doc.createElement('span');
    this.element.className = 'status-writing-modes';
    this.items = badges.map((badge) => {
      const item = doc.createElement('span');
      item.className = `status-badge ${badge.className} is-active`;
      item.textContent = badge.text();
      item.hidden = true;
      return item;
    });
    this.element.append(...this.items);
  }

  /** Shows the badge of each mode that is on. */
  update(settings: Pick<EditorSettings, 'focusMode' | 'typewriterMode'>): void {
    badges.forEach((badge, i) => {
      this.items[i].hidden = settings[badge.setting] !== true;
    });
  }
}
