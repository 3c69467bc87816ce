// Closing tabs: the save question for unsaved edits (one question for several tabs), the
// closed-tab record, the blank page when nothing is left, and reopening a closed tab at its
// old place.
import type { OpenDocument } from '../documents';
import { uiText } from '../i18n/texts';
import type { ClosedTab } from './lists';
import { saveBeforeCloseText } from './titles';
import { paneDocs } from './pane-tabs';
import type { Workbench } from './workbench';

type CloseAnswer = 'cancel' | 'discard' | 'save';

async function askBeforeClose(bench: Workbench, title: string, message: string): Promise<CloseAnswer> {
  const answer = await bench.host.choice<CloseAnswer>(title, message, [
    { label: uiText('ui.cancel', 'Cancel'), value: 'cancel' },
    { label: uiText('ui.dontSave', "Don't Save"), value: 'discard', danger: true },
    { label: uiText('ui.save', 'Save'), value: 'save', primary: true },
  ]);
  return answer ?? 'cancel';
}

export function closedRecord(bench: Workbench, doc: OpenDocument): ClosedTab {
  const untitled = doc.location.kind === 'untitled';
  return {
    name: doc.name,
    location: doc.location,
    text: untitled ? doc.text : '',
    savedText: untitled ? doc.savedText : '',
    bom: doc.bom,
    crlf: doc.crlf,
    index: Math.max(0, bench.docs.docs.indexOf(doc)),
    closedAt: Date.now(),
  };
}

// Remembers the position and the closed tab, then removes it.
async function forget(bench: Workbench, doc: OpenDocument, record: boolean): Promise<void> {
  if (doc.id === bench.shownId) bench.stash();
  bench.docs.rememberPosition(doc);
  if (record && !doc.transient) bench.closedTabs.record(closedRecord(bench, doc));
  bench.dropEdits(doc);
  await bench.docs.close(doc);
}

async function afterClose(bench: Workbench, closed: OpenDocument): Promise<void> {
  if (closed.id === bench.shownId) bench.shownId = null;
  const split = bench.split;
  if (split?.enabled && !paneDocs(bench.docs.docs, 0).length) split.merge();
  const active = bench.docs.active;
  // The first pane shows one of its own tabs.
  const next = !active || ((active.panes ?? 1) & 1) !== 0 ? active : (paneDocs(bench.docs.docs, 0)[0] ?? active);
  if (!next) {
    bench.showBlank();
    return;
  }
  if (bench.shownId === null) await bench.activate(next);
  bench.update();
}

/** Closes one tab; a dirty one asks first. False when the tab stays. */
export async function closeDocument(bench: Workbench, doc: OpenDocument): Promise<boolean> {
  if (doc.id === bench.shownId) bench.stash();
  if (bench.isDirty(doc)) {
    const answer = await askBeforeClose(bench, uiText('dialog.unsavedChanges', 'Unsaved changes'), saveBeforeCloseText(doc.name));
    if (answer === 'cancel') return false;
    if (answer === 'save' && !(await bench.save(doc))) return false;
  }
  await forget(bench, doc, true);
  await afterClose(bench, doc);
  return true;
}

/** Closes several tabs with one question for the unsaved ones; false when cancelled. */
export async function closeDocList(bench: Workbench, list: OpenDocument[]): Promise<boolean> {
  if (!list.length) return true;
  if (list.some((d) => d.id === bench.shownId)) bench.stash();
  const dirty = list.filter((d) => bench.isDirty(d));
  if (dirty.length) {
    const body = uiText('tab.unsavedBody', '{n} of the documents to close are not saved. Save them first?').replace('{n}', String(dirty.length));
    const answer = await askBeforeClose(bench, uiText('tab.unsavedTitle', 'Unsaved documents'), body);
    if (answer === 'cancel') return false;
    if (answer === 'save') {
      for (const doc of dirty) if (!(await bench.save(doc))) return false;
    }
  }
  for (const [i, doc] of list.entries()) await forget(bench, doc, i === list.length - 1);
  await afterClose(bench, list[list.length - 1]!);
  return true;
}

/** Closes every other unpinned tab and shows the given one. */
export async function closeOtherTabs(bench: Workbench, doc: OpenDocument): Promise<void> {
  const others = bench.docs.docs.filter((d) => d !== doc && !bench.isPinned(d));
  if (others.length && (await closeDocList(bench, others))) await bench.activate(doc);
}

/** Closes the unpinned tabs right of the given one and shows it. */
export async function closeTabsToRight(bench: Workbench, doc: OpenDocument): Promise<void> {
  const index = bench.docs.docs.indexOf(doc);
  const right = bench.docs.docs.slice(index + 1).filter((d) => !bench.isPinned(d));
  if (index >= 0 && right.length && (await closeDocList(bench, right))) await bench.activate(doc);
}

/** Reopens a closed tab (the newest by default) at its old place. */
export async function reopenClosedTab(bench: Workbench, record: ClosedTab | null = bench.closedTabs.last): Promise<OpenDocument | null> {
  const entry = bench.closedTabs.take(record);
  if (!entry) return null;
  if (entry.location.kind === 'untitled') {
    const doc = bench.docs.createUntitled(entry.text, entry.name);
    Object.assign(doc, { savedText: entry.savedText, bom: entry.bom, crlf: entry.crlf });
    await bench.activate(doc);
    return doc;
  }
  try {
    const doc = await bench.openLocation(entry.location, { newTab: true });
    bench.moveTo(doc, entry.index);
    bench.update();
    return doc;
  } catch (error) {
    bench.host.error(error);
    return null;
  }
}
