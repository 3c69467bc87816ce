// Entry of the main window's page.
import './styles/main.css';
import { startDesktopPage } from './shell/bootstrap';

void startDesktopPage();
