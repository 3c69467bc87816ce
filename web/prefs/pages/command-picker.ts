// A searchable list of commands, shown inline where a settings page adds a command.
import { pairText } from '../../i18n/texts';
import { el } from '../../ui/dom';

export interface PickableCommand {
  id: string;
  title: string;
  /** The shortcut as shown, if any. */
  key?: string;
}

/** At most this many matches are listed. */
const SHOWN = 60;

export function commandMatches(commands: readonly PickableCommand[], query: string): PickableCommand[] {
  const q = query.trim().toLowerCase();
  const found = q ? commands.filter((c) => c.title.toLowerCase().includes(q) || c.id.toLowerCase().includes(q)) : [...commands];
  return found.slice(0, SHOWN);
}

/** The picker element; `onPick` gets the chosen id, `onCancel` runs on Escape or Cancel. */
export function commandPicker(doc: Document, title: string, commands: readonly PickableCommand[], onPick: (id: string) => void, onCancel: () => void): HTMLElement {
  const box = el(doc, 'div', 'command-picker');
  const search = el(doc, 'input', 'command-picker-search');
  search.type = 'search';
  search.placeholder = pairText('搜索命令…', 'Search commands…');
  const list = el(doc, 'div', 'command-picker-list');
  const cancel = el(doc, 'button', undefined, pairText('取消', 'Cancel'));
  cancel.type = 'button';
  cancel.addEventListener('click', onCancel);
  const item = (command: PickableCommand) => {
    const b = el(doc, 'button', 'command-picker-item', command.title);
    b.type = 'button';
    b.dataset.id = command.id;
    b.title = command.id;
    if (command.key) b.append(el(doc, 'kbd', undefined, command.key));
    b.addEventListener('click', () => onPick(command.id));
    return b;
  };
  const draw = () => list.replaceChildren(...commandMatches(commands, search.value).map(item));
  search.addEventListener('input', draw);
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    onCancel();
  });
  draw();
  box.append(el(doc, 'div', 'command-picker-head', title), search, list, cancel);
  return box;
}
