// The path breadcrumb: a button for the workspace, one per folder of the path, and the file name.
import { pairText, uiText } from '../i18n/texts';
import './breadcrumb.css';

export interface BreadcrumbOptions {
  workspaceName: string;
  path: string;
  className?: string;
  /** Browses a folder; without it a click reveals the folder in the file tree. */
  onOpen?(folder: string): void;
  onReveal(folder: string): void;
  /** Leaves the last segment out. */
  omitLast?: boolean;
  /** The last segment is a file (plain text); default true. */
  lastIsFile?: boolean;
}

export function pathBreadcrumb(doc: Document, options: BreadcrumbOptions): HTMLElement {
  const root = doc.createElement('div');
  root.className = `path-breadcrumb${options.className ? ` ${options.className}` : ''}`;
  root.title = options.path;
  const segments = options.path.split('/').filter(Boolean);
  const lastIsFile = options.lastIsFile !== false;
  const folders = options.omitLast ? segments.slice(0, -1) : lastIsFile ? segments.slice(0, -1) : segments;
  const titleFor = (name: string) =>
    options.onOpen
      ? `${name} · ${pairText('点击浏览文件夹 · 右键在文件树中定位', 'Click to browse folder · Right-click to reveal in sidebar')}`
      : `${name} · ${uiText('file.revealInSidebar', 'Reveal in Sidebar')}`;
  const button = (name: string, folder: string, cls: string) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.dataset.folder = folder;
    b.textContent = name;
    b.title = titleFor(name);
    b.addEventListener('click', () => (options.onOpen ? options.onOpen(folder) : options.onReveal(folder)));
    b.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      options.onReveal(folder);
    });
    return b;
  };
  root.append(button(options.workspaceName, '', 'breadcrumb-part breadcrumb-root'));
  folders.forEach((name, i) => {
    const sep = doc.createElement('span');
    sep.className = 'breadcrumb-sep';
    sep.textContent = '/';
    root.append(sep, button(name, segments.slice(0, i + 1).join('/'), 'breadcrumb-part'));
  });
  if (lastIsFile && !options.omitLast && segments.length) {
    const sep = doc.createElement('span');
    sep.className = 'breadcrumb-sep';
    sep.textContent = '/';
    const current = doc.createElement('span');
    current.className = 'breadcrumb-current';
    current.textContent = segments[segments.length - 1]!;
    root.append(sep, current);
  }
  return root;
}
