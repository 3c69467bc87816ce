// Copying plain text. The async clipboard exists only in secure contexts; a phone on a plain
// http address (the LAN client) has none, so the text is selected in a hidden field and the
// document's copy command copies the selection.

/** Copies the text; rejects when neither the clipboard nor the selection copy worked. */
export async function copyText(
  text: string,
  doc: Document = document,
  clipboard: Pick<Clipboard, 'writeText'> | undefined = doc.defaultView?.navigator.clipboard,
): Promise<void> {
  if (clipboard?.writeText) {
    try {
      await clipboard.writeText(text);
      return;
    } catch {
      // Refused (no focus, no permission): the selection copy may still work.
    }
  }
  if (!selectionCopy(text, doc)) throw new Error('no clipboard');
}

function selectionCopy(text: string, doc: Document): boolean {
  const field = doc.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;pointer-events:none';
  const focused = doc.activeElement as HTMLElement | null;
  doc.body.append(field);
  try {
    field.select();
    field.setSelectionRange(0, text.length);
    return doc.execCommand?.('copy') === true;
  } catch {
    return false;
  } finally {
    field.remove();
    focused?.focus?.();
  }
}
