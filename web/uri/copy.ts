// Copying `velk://open` links to the clipboard, with the notices the user sees.
import { uiText } from '../i18n/texts';

export interface CopyLinkHost {
  copy(text: string): Promise<void>;
  notice(message: string, kind: 'success' | 'error'): void;
  log(message: string, error: unknown): void;
}

/**
 * Copies a link; without one (an unsaved note) says to save first. `logTag` names the failure in
 * the console. Answers whether the link reached the clipboard.
 */
export async function copyLink(link: string | null, host: CopyLinkHost, logTag = '[uri] copy'): Promise<boolean> {
  if (!link) {
    host.notice(uiText('uri.copyUnavailable', 'Save the note first — unsaved notes have no link.'), 'error');
    return false;
  }
  try {
    await host.copy(link);
  } catch (error) {
    host.log(logTag, error);
    host.notice(uiText('uri.copyFailed', "Couldn't copy the link."), 'error');
    return false;
  }
  host.notice(uiText('uri.copied', 'Link copied.'), 'success');
  return true;
}
