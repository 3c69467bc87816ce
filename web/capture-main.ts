// Entry of the quick-capture window's page.
import { startCapturePage } from './capture';

void startCapturePage().catch((error) => console.warn('[capture] start', error));
