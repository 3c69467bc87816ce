// The toolbar's command adapter over the application's command registry:
// titles, keys, enabled and checked states, and the custom text actions.

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { shortcutLabel, uiText } from '../../i18n/texts';
import type { MenuItem } from '../../ui/menu';
import { applyCustomAction, customActionOf } from './custom-action';
import type { ToolbarCommands } from './row';

const FORMAT_NODES: Readonly<Record<string, string>> = {
  'fmt.strong': 'StrongEmphasis', 'fmt.emphasis': 'Emphasis', 'fmt.strike': 'Strikethrough',
  'fmt.highlight': 'Highlight', 'fmt.code': 'InlineCode', 'fmt.link': 'Link',
};

/** The cursor lies inside the syntax node a format command makes. */
export function formatActive(state: EditorState, id: string): boolean {
  const name = FORMAT_NODES[id];
  if (!name) return false;
  const head = state.selection.main.head;
  for (let node: ReturnType<typeof syntaxTree>['topNode'] | null = syntaxTree(state).resolveInner(head, -1); node; node = node.parent) {
    if (node.name === name) return true;
  }
  return false;
}

export interface RegistryLike {
  get(id: string): { key: string; visible?: () => boolean; enabled?: () => boolean; checked?: () => boolean } | undefined;
  title(id: string): string;
  runFromToolbar(id: string): boolean;
}

export interface ToolbarWiring {
  registry: RegistryLike;
  view(): EditorView | null;
  readOnly(): boolean;
  mobile: boolean;
  openMenu(items: MenuItem[], anchor: Element, options?: { className?: string }): void;
  toast(message: string, options: { kind: 'error' }): void;
}

export function toolbarCommands(wiring: ToolbarWiring): ToolbarCommands {
  const { registry } = wiring;
  return {
    title: (id) => registry.title(id),
    key: (id) => {
      const key = registry.get(id)?.key;
      return key && !wiring.mobile ? shortcutLabel(key) : undefined;
    },
    hidden: (id) => {
      const record = registry.get(id);
      return !record || record.visible?.() === false;
    },
    enabled: (id) => registry.get(id)?.enabled?.() !== false,
    checked: (id) => {
      const view = wiring.view();
      if (view && id in FORMAT_NODES) return formatActive(view.state, id);
      return registry.get(id)?.checked?.() === true;
    },
    run: (id) => void registry.runFromToolbar(id),
    runCustom: (command) => {
      const view = wiring.view();
      if (!view || view.state.readOnly) return;
      const result = applyCustomAction(view.state, customActionOf(command));
      if ('error' in result) {
        wiring.toast(result.error === 'too-complex' ? uiText('regex.tooComplex', 'Regular expression too complex') : uiText('regex.invalid', 'Invalid regular expression'), { kind: 'error' });
        return;
      }
      view.dispatch(result.spec);
      view.focus();
    },
    openMenu: (items, anchor, options) => wiring.openMenu(items, anchor, options),
    readOnly: () => wiring.readOnly(),
    mobile: wiring.mobile,
  };
}
