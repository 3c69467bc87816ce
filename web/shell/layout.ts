// The shell's frame: title bar (the frameless window's own controls in the desktop app),
// the work area and the status bar.
import { pairText, uiText } from '../i18n/texts';
import { icon } from '../ui/icons';

export const DRAG_REGION_ATTRIBUTE = 'data-velk-drag-region';

export interface ShellLayout {
  root: HTMLElement;
  titlebar: HTMLElement;
  tabStrip: HTMLElement;
  /** The workspace (or program) name of the active document, with its path as tooltip. */
  titleText: HTMLElement;
  body: HTMLElement;
  /** The left sidebar's column, before the work area. */
  sidebarColumn: HTMLElement;
  workArea: HTMLElement;
  /** The right panel's column, after the work area. */
  rightColumn: HTMLElement;
  statusbar: HTMLElement;
  statusLeft: HTMLElement;
  statusRight: HTMLElement;
}

export interface LayoutOptions {
  /** Inside the framework shell: window controls instead of the logo button. */
  desktopApp: boolean;
  onLogo?(): void;
}

function windowControl(doc: Document, action: string, title: string, icons: HTMLElement[]): HTMLButtonElement {
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = 'window-control';
  button.dataset.action = action;
  button.title = title;
  button.setAttribute('aria-label', title);
  button.append(...icons);
  return button;
}

function windowControls(doc: Document): HTMLElement {
  const controls = doc.createElement('div');
  controls.className = 'window-controls';
  const maximizeIcon = icon('square', 12);
  maximizeIcon.classList.add('icon-maximize');
  const restoreIcon = icon('copy', 12);
  restoreIcon.classList.add('icon-restore');
  const close = windowControl(doc, 'close', uiText('window.close', 'Close'), [icon('x', 16)]);
  close.classList.add('is-close');
  controls.append(
    windowControl(doc, 'minimize', uiText('window.minimize', 'Minimize'), [icon('minus', 16)]),
    windowControl(doc, 'maximize', uiText('window.maximize', 'Maximize'), [maximizeIcon, restoreIcon]),
    close,
  );
  return controls;
}

export function buildLayout(root: HTMLElement, options: LayoutOptions): ShellLayout {
  const doc = root.ownerDocument;
  const titlebar = doc.createElement('header');
  titlebar.className = 'titlebar';
  const tabStrip = doc.createElement('div');
  tabStrip.className = 'titlebar-tabs';
  const titleText = doc.createElement('div');
  titleText.className = 'titlebar-title';
  titleText.textContent = 'Velk';
  const spacer = doc.createElement('div');
  spacer.className = 'titlebar-spacer';
  if (options.desktopApp) {
    titlebar.setAttribute(DRAG_REGION_ATTRIBUTE, 'deep');
    tabStrip.setAttribute(DRAG_REGION_ATTRIBUTE, 'deep');
    titlebar.append(tabStrip, titleText, spacer, windowControls(doc));
  } else {
    const logo = doc.createElement('button');
    logo.type = 'button';
    logo.className = 'titlebar-logo';
    logo.title = pairText('关于 Velk', 'About Velk');
    logo.setAttribute('aria-label', logo.title);
    logo.append(icon('file-text', 16));
    logo.addEventListener('click', () => options.onLogo?.());
    titlebar.append(logo, tabStrip, titleText, spacer);
  }

  const body = doc.createElement('div');
  body.className = 'app-body';
  const workArea = doc.createElement('main');
  workArea.className = 'work-area';
  const empty = doc.createElement('div');
  empty.className = 'work-empty';
  const mark = doc.createElement('div');
  mark.className = 'work-empty-mark';
  mark.append(icon('file-text', 40));
  const note = doc.createElement('p');
  note.textContent = uiText('ui.noFile', 'No document open');
  empty.append(mark, note);
  workArea.append(empty);
  const sidebarColumn = doc.createElement('div');
  sidebarColumn.className = 'sidebar-column';
  const rightColumn = doc.createElement('div');
  rightColumn.className = 'right-column';
  body.append(sidebarColumn, workArea, rightColumn);

  const statusbar = doc.createElement('footer');
  statusbar.className = 'statusbar';
  const statusLeft = doc.createElement('div');
  statusLeft.className = 'statusbar-left';
  const statusRight = doc.createElement('div');
  statusRight.className = 'statusbar-right';
  statusbar.append(statusLeft, statusRight);

  root.classList.add('app-shell');
  root.replaceChildren(titlebar, body, statusbar);
  return { root, titlebar, tabStrip, titleText, body, sidebarColumn, workArea, rightColumn, statusbar, statusLeft, statusRight };
}
