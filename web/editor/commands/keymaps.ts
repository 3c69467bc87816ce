// The editor's own key bindings (high precedence): keys that run application
// commands through the pane's shortcut runner, and keys that run editing
// commands on the view directly.

import { copyLineDown, moveLineDown, moveLineUp, redo, selectLine, selectParentSyntax } from '@codemirror/commands';
import { foldCode, unfoldCode } from '@codemirror/language';
import { openReplacePanel } from '../find/panel';
import type { Extension } from '@codemirror/state';
import { keymap, type Command, type KeyBinding } from '@codemirror/view';
import { isApplePlatform } from '../../i18n/texts';
import { shortcutRunnerFacet } from '../core/editor-host';
import { BLOCKS, insertBlock, insertCodeFence } from './blocks';
import { clearFormat } from './clear-format';
import { toggleFormat } from './formats';
import { headingDown, headingUp, setHeading } from './headings';
import { insertLink } from './links';
import { indentList, outdentList, toggleList } from './lists';
import { toggleQuote } from './quotes';
import { deleteWord, selectWord, smartSelectAll } from './selection';
import { toggleTask } from './task-toggle';

/** Shortcut name → the keys the editor binds to it. */
export function shortcutKeys(apple: boolean): Readonly<Record<string, readonly string[]>> {
  return {
    undo: ['Mod-z'],
    save: ['Mod-s'],
    saveAs: ['Mod-Shift-s'],
    open: ['Mod-Shift-o'],
    new: ['Mod-n'],
    quickOpen: ['Mod-o'],
    commandPalette: ['Mod-p'],
    helpCenter: ['F1'],
    toggleSidebar: ['Mod-Shift-l'],
    historyBack: apple ? ['Mod-Alt-ArrowLeft'] : ['Mod-Alt-ArrowLeft', 'Alt-ArrowLeft'],
    historyForward: apple ? ['Mod-Alt-ArrowRight'] : ['Mod-Alt-ArrowRight', 'Alt-ArrowRight'],
    focusFiles: ['Mod-Shift-e'],
    nextFile: ['Mod-Alt-PageDown', 'Mod-Alt-ArrowDown'],
    prevFile: ['Mod-Alt-PageUp', 'Mod-Alt-ArrowUp'],
    reopenClosed: ['Mod-Shift-t'],
    jumpToSelection: apple ? ['Ctrl-j'] : ['Mod-j'],
    zoomIn: ['Mod-Shift-='],
    zoomOut: ['Mod-Shift--'],
    zoomReset: ['Mod-Shift-0'],
    devtools: ['Shift-F12'],
    outline: ['Mod-Shift-1'],
    articles: ['Mod-Shift-2'],
    fileTree: ['Mod-Shift-3'],
    searchFiles: ['Mod-Shift-f'],
    toggleSource: ['Mod-/'],
    readingMode: ['Mod-e'],
    focusMode: ['F8'],
    typewriterMode: ['F9'],
    activeLine: ['F10'],
    fullscreen: ['F11'],
    preferences: ['Mod-,'],
    insertTable: ['Mod-Alt-t', 'Mod-t'],
    copyMarkdown: ['Mod-Shift-c'],
    pastePlain: ['Mod-Shift-v'],
    cycleList: ['Mod-Enter'],
    moveListUp: ['Mod-Shift-ArrowUp'],
    moveListDown: ['Mod-Shift-ArrowDown'],
    copyLine: ['Mod-Alt-l'],
    footnote: ['Mod-Alt-r'],
  };
}

function runShortcut(name: string): Command {
  return (view) => view.state.facet(shortcutRunnerFacet)(name);
}

/** Keys that run editing commands on the view directly, with their default keys. */
export function editingBindings(apple: boolean): KeyBinding[] {
  const bind = (keys: readonly string[], run: Command): KeyBinding[] => keys.map((key) => ({ key, run, preventDefault: true }));
  return [
    ...[1, 2, 3, 4, 5, 6].flatMap((n) => bind([`Mod-${n}`], setHeading(n))),
    ...bind(['Mod-0'], setHeading(0)),
    ...bind(['Mod-='], headingUp),
    ...bind(['Mod--'], headingDown),
    ...bind(['Mod-Shift-k', 'Mod-Alt-c'], insertCodeFence),
    ...bind(['Mod-Alt-m', 'Mod-Alt-b'], insertBlock(BLOCKS.math)),
    ...bind(['Mod-Shift-q', 'Mod-Alt-q'], toggleQuote),
    ...bind(['Mod-Shift-[', 'Mod-Alt-o'], toggleList('ordered')),
    ...bind(['Mod-Shift-]', 'Mod-Alt-u'], toggleList('bullet')),
    ...bind(['Mod-Alt-x'], toggleList('task')),
    ...bind(['Mod-Shift-x'], toggleTask),
    ...bind(['Mod-['], indentList),
    ...bind(['Mod-]'], outdentList),
    ...bind(['Mod-Alt--'], insertBlock(BLOCKS.rule)),
    ...bind(['Mod-b'], toggleFormat('strong')),
    ...bind(['Mod-i'], toggleFormat('emphasis')),
    ...bind(['Mod-u'], toggleFormat('underline')),
    ...bind(['Mod-Shift-`', 'Ctrl-`'], toggleFormat('code')),
    ...bind(apple ? ['Ctrl-Shift-`', 'Mod-Shift-5'] : ['Alt-Shift-5', 'Mod-Shift-5'], toggleFormat('strike')),
    ...bind(['Mod-Shift-h'], toggleFormat('highlight')),
    ...bind(['Mod-Shift-/'], toggleFormat('comment')),
    ...bind(['Mod-k'], (view) => insertLink(view)(view)),
    ...bind(['Mod-\\'], clearFormat),
    ...bind(['Mod-a'], smartSelectAll),
    ...bind(['Mod-Alt-e'], selectParentSyntax),
    ...bind(['Mod-l'], selectLine),
    ...bind(['Mod-d'], selectWord),
    ...bind(['Mod-Shift-d'], deleteWord),
    ...bind(['Mod-h'], openReplacePanel),
    ...bind(['Alt-ArrowUp'], moveLineUp),
    ...bind(['Alt-ArrowDown'], moveLineDown),
    ...bind(['Shift-Alt-ArrowDown'], copyLineDown),
    ...bind(apple ? ['Mod-Shift-z'] : ['Mod-y'], redo),
    ...bind(['Mod-Alt-['], foldCode),
    ...bind(['Mod-Alt-]'], unfoldCode),
    { key: 'Tab', run: indentList },
    { key: 'Shift-Tab', run: outdentList },
  ];
}

/** The editor keymap: application shortcuts first, then the editing keys. */
export function editorKeymap(apple: boolean = isApplePlatform()): Extension {
  const shortcuts: KeyBinding[] = Object.entries(shortcutKeys(apple)).flatMap(([name, keys]) =>
    keys.map((key) => ({ key, run: runShortcut(name), preventDefault: false })));
  return keymap.of([...shortcuts, ...editingBindings(apple)]);
}
