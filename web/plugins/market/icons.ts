// The market's icons, added to the shell's icon table.
import { BookOpen, FolderCog, GitBranch, SquareTerminal } from 'lucide';
import { icon, registerIcons } from '../../shell/icons';

registerIcons({ 'book-open': BookOpen, 'git-branch': GitBranch, terminal: SquareTerminal, 'folder-cog': FolderCog });

/** A small button holding an icon, with its title as the accessible name. */
export function iconButton(doc: Document, name: string, title: string, className: string, onClick: () => void): HTMLButtonElement {
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = `${className} icon-button`;
  button.title = title;
  button.setAttribute('aria-label', title);
  button.append(icon(name, 14));
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return button;
}
