// A searchable list of commands, shown inline where a settings page adds a command.
import { pairText } from '../../i18n/texts';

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
  const box = doc.createElement('div');
  box.className = 'command-picker';
  const head = doc.createElement('div');
  head.className = 'command-picker-head';
  head.textContent = title;
  const search = doc.createElement('input');
  search.type = 'search';
  search.className = 'command-picker-search';
  search.placeholder = pairText('搜索命令…', 'Search commands…');
  const list = doc.createElement('div');
  list.className = 'command-picker-list';
  const cancel = doc.createElement('button');
  cancel.type = 'button';
  cancel.textContent = pairText('取消', 'Cancel');
  cancel.addEventListener('click', onCancel);
  const draw = () => {
    list.replaceChildren(...commandMatches(commands, search.value).map((command) => {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'command-picker-item';
      b.dataset.id = command.id;
      b.title = command.id;
      b.textContent = command.title;
      if (command.key) {
        const kbd = doc.createElement('kbd');
        kbd.textContent = command.key;
        b.append(kbd);
      }
      b.addEventListener('click', () => onPick(command.id));
      return b;
    }));
  };
  search.addEventListener('input', draw);
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onCancel();
    }
  });
  draw();
  box.append(head, search, list, cancel);
  return box;
}
