// The market's icons, added to the shell's icon table.
import { BookOpen, ChevronsDownUp, FolderCog, GitBranch, LayoutGrid, LayoutList, ListTree, PencilRuler, Puzzle, SquareSlash, SquareTerminal, Waypoints } from 'lucide';
import { icon, registerIcons } from '../../ui/icons';

registerIcons({
  'book-open': BookOpen, 'git-branch': GitBranch, terminal: SquareTerminal, 'folder-cog': FolderCog,
  'layout-list': LayoutList, 'layout-grid': LayoutGrid,
  // Built-in plugins.
  waypoints: Waypoints, 'list-tree': ListTree, 'pencil-ruler': PencilRuler, 'square-slash': SquareSlash, 'chevrons-down-up': ChevronsDownUp, puzzle: Puzzle,
});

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
