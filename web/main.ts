// Entry of the main window's page.
import './styles/main.css';
import './styles/fonts.css';
import './styles/editor.css';
import './styles/workbench.css';
import { startDesktopPage } from './shell/bootstrap';

void startDesktopPage();
