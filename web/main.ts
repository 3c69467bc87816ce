// Entry of the main window's page.
import { startDesktopPage } from './shell/bootstrap';

void startDesktopPage();
