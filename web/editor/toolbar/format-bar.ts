// The format bar of touch devices: one scrolling row of formatting buttons
// above the keyboard, shown while the editing toolbar is off.

import { pairText } from '../../i18n/texts';
import type { ToolbarItem } from '../../prefs';
import { ToolbarRowView, type ToolbarCommands } from './row';

const cmd = (id: string): ToolbarItem => ({ type: 'command', id });
const sep: ToolbarItem = { type: 'separator' };

/** The bar's buttons in order. */
export function formatBarItems(): ToolbarItem[] {
  const heading: ToolbarItem = {
    type: 'submenu-item',
    submenu: { type: 'submenu', name: pairText('标题', 'Heading'), icon: 'heading', items: [...[1, 2, 3, 4, 5, 6].map((n) => cmd(`para.h${n}`)), sep, cmd('para.paragraph')] },
  };
  const more: ToolbarItem = {
    type: 'submenu-item',
    submenu: {
      type: 'submenu', name: pairText('更多', 'More'), icon: 'ellipsis',
      items: [
        ...['fmt.underline', 'fmt.superscript', 'fmt.subscript', 'fmt.inlineMath', 'fmt.comment', 'fmt.clear'].map(cmd), sep,
        ...['para.hr', 'para.footnote', 'para.toc', 'para.yaml'].map(cmd), sep, cmd('edit.emoji'), cmd('edit.find'), sep, cmd('view.source'),
      ],
    },
  };
  return [
    cmd('edit.undo'), cmd('edit.redo'), sep,
    heading, ...['fmt.strong', 'fmt.emphasis', 'fmt.strike', 'fmt.highlight', 'fmt.code', 'fmt.link'].map(cmd), sep,
    ...['para.bulletList', 'para.orderedList', 'para.taskList', 'para.outdent', 'para.indent', 'para.quote'].map(cmd), sep,
    ...['para.table', 'para.code', 'para.math', 'fmt.image'].map(cmd), more,
  ];
}

export interface FormatBarState {
  /** Preference `showFormatBar`. */
  setting: string;
  touch: boolean;
  editorShown: boolean;
  focused: boolean;
  keyboardOpen: boolean;
  editingToolbar: boolean;
  fixedVisible: boolean;
}

export function formatBarAllowed(s: Pick<FormatBarState, 'setting' | 'touch'>): boolean {
  return s.setting === 'always' || (s.setting === 'auto' && s.touch);
}

export function formatBarShown(s: FormatBarState): boolean {
  return formatBarAllowed(s) && s.editorShown && (s.setting === 'always' || s.focused || s.keyboardOpen) && !s.editingToolbar && !s.fixedVisible;
}

export class FormatBar {
  readonly element: HTMLElement;
  private readonly row: ToolbarRowView;
  /** The buttons are drawn the first time the bar shows (most desktops never show it). */
  private drawn = false;

  constructor(doc: Document, commands: ToolbarCommands, private readonly state: () => FormatBarState, hideKeyboard: () => void) {
    this.element = doc.createElement('div');
    this.element.className = 'formatbar';
    this.element.hidden = true;
    this.row = new ToolbarRowView(doc, 'formatbar', commands);
    this.row.element.classList.add('formatbar-scroll', 'toolbar-scrollable');
    this.row.element.setAttribute('aria-label', pairText('格式', 'Formatting'));
    const hide = doc.createElement('button');
    hide.type = 'button';
    hide.className = 'toolbar-button formatbar-hide-keyboard';
    hide.textContent = '⌄';
    hide.title = pairText('收起键盘', 'Hide keyboard');
    hide.addEventListener('mousedown', (event) => event.preventDefault());
    hide.addEventListener('click', hideKeyboard);
    this.element.append(this.row.element, hide);
  }

  get allowed(): boolean {
    return formatBarAllowed(this.state());
  }

  updateState(): void {
    this.row.updateState();
  }

  /** Shows or hides the bar; answers the room it needs under the text (0 while hidden). */
  update(): number {
    const shown = formatBarShown(this.state());
    this.element.hidden = !shown;
    this.element.ownerDocument.documentElement.classList.toggle('formatbar-visible', shown);
    if (!shown) return 0;
    if (this.drawn) this.updateState();
    else {
      this.drawn = true;
      this.row.render(formatBarItems());
    }
    return (this.element.getBoundingClientRect().height || 46) + 16;
  }
}
