// Puts the editing commands in place: the editor's key bindings and chains
// into the extension slots, and the registry ids' actions acting on the
// active pane's editor.

import type { Command } from '@codemirror/view';
import type { Preferences } from '../../prefs';
import { COMPLETION_RANK, TYPING_RANK, type EditorSlotSet } from '../core/extension-slots';
import { applyReadingMode, type ReadingModePane } from '../core/reading-mode';
import { emojiSource, fenceLanguageSource } from './completions';
import { fenceClosing } from './fence-closing';
import { editingGuards } from './guards';
import { editorKeymap } from './keymaps';
import { markerKeys } from './marker-keys';
import { marqueeSelection } from './marquee';
import { mathEditing } from './math-popover';
import { mouseRules } from './mouse-rules';
import { emptyRunRule, pendingFormats } from './pending-formats';
import { editingOptionsFacet, type EditingOptions } from './line-prefix';
import { liveKeymap } from './live-keymap';
import { EDITOR_COMMANDS } from './registry-actions';
import { typingRules } from './typing';

/**
 * Fills the keymap, live-keymap and typing-rule slots of `slots` (editors built
 * afterwards use them); `options` answers the preferences the rules read when a state is built.
 */
export function installEditingSlots(slots: EditorSlotSet, options: () => Partial<EditingOptions> = () => ({})): void {
  slots.fill({
    editorKeymap: () => [editorKeymap(), fenceClosing(), emptyRunRule(), editingOptionsFacet.compute([], () => options())],
    wysiwyg: () => [pendingFormats(), mathEditing(), markerKeys()],
    liveKeymap,
    guards: editingGuards,
    mouseRules,
    marquee: marqueeSelection,
  });
  slots.addCompletionSources('editing', COMPLETION_RANK.editing, () => [emojiSource, fenceLanguageSource]);
  slots.addTypingRules('editing', TYPING_RANK.editing, typingRules);
}

type ViewPreference = 'focusMode' | 'typewriterMode' | 'highlightActiveLine';

export interface EditingCommandHost {
  /** The active pane's editor, or null when no editor is shown. */
  activePane(): ReadingModePane | null;
  prefs: Pick<Preferences, 'viewMode' | 'readingMode' | 'readingHideImages' | ViewPreference>;
  savePrefs(): void;
  root: HTMLElement;
}

export interface ActionTarget {
  setAction(id: string, run: () => unknown): boolean;
}

/** The view toggles: each flips its preference and re-applies it to the active editor. */
function viewActions(host: EditingCommandHost): Record<string, () => boolean> {
  const toggleSetting = (key: ViewPreference) => () => {
    const pane = host.activePane();
    host.prefs[key] = !host.prefs[key];
    host.savePrefs();
    pane?.editor.updateSettings({ [key]: host.prefs[key] });
    return true;
  };
  return {
    'view.focus': toggleSetting('focusMode'),
    'view.typewriter': toggleSetting('typewriterMode'),
    'view.activeLine': toggleSetting('highlightActiveLine'),
    'view.source': () => {
      const pane = host.activePane();
      if (!pane || host.prefs.readingMode) return false;
      host.prefs.viewMode = pane.editor.modeName() === 'source' ? 'live' : 'source';
      host.savePrefs();
      pane.editor.setMode(host.prefs.viewMode as 'live' | 'source');
      return true;
    },
    'view.readingMode': () => {
      const pane = host.activePane();
      host.prefs.readingMode = !host.prefs.readingMode;
      host.savePrefs();
      if (pane) {
        applyReadingMode([pane], host.prefs.readingMode, host.root, {
          hideImages: host.prefs.readingHideImages,
          viewMode: host.prefs.viewMode === 'source' ? 'source' : 'live',
        });
      }
      return true;
    },
  };
}

/**
 * Gives the registry's editing ids their actions on the active pane's view;
 * `wrap` adds the registry's rules around each (read-only, focus).
 * Answers the ids that got an action.
 */
export function installEditingCommands(target: ActionTarget, host: EditingCommandHost,
  wrap: (id: string, run: () => unknown) => () => unknown = (_id, run) => run): string[] {
  const installed: string[] = [];
  const onView = (command: Command) => () => {
    const view = host.activePane()?.editor.view;
    return view ? command(view) : false;
  };
  // The view toggles are no edits: they run in read-only editors too and leave the focus alone.
  const actions: Record<string, () => unknown> = {
    ...Object.fromEntries(Object.entries(EDITOR_COMMANDS).map(([id, command]) => [id, id.startsWith('view.') ? onView(command) : wrap(id, onView(command))])),
    ...viewActions(host),
  };
  // In a text field, select all selects the field (and passes no editor rules).
  const selectAll = actions['edit.selectAll']!;
  actions['edit.selectAll'] = () => {
    const active = host.root.ownerDocument.activeElement;
    if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
      active.select();
      return true;
    }
    return selectAll();
  };
  for (const [id, run] of Object.entries(actions)) {
    if (target.setAction(id, run)) installed.push(id);
  }
  return installed;
}
