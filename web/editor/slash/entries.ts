// The slash menu's entries at the cursor: the user's bindings first, then the
// built-in entries, each filtered by where the cursor is.

import { pairText, type TextPair } from '../../i18n/texts';
import type { SlashCommand } from '../../prefs';

export type SlashContext = 'task' | 'block' | 'insert' | 'format';

/** Sections by rank. */
export const SLASH_SECTIONS: readonly TextPair[] = [
  { zh: '我的指令', en: 'My commands' },
  { zh: '任务', en: 'Tasks' },
  { zh: '段落', en: 'Blocks' },
  { zh: '插入', en: 'Insert' },
  { zh: '格式', en: 'Format' },
];
const RANK: Readonly<Record<SlashContext, number>> = { task: 1, block: 2, insert: 3, format: 4 };

export interface BuiltinSlash {
  trigger: string;
  command: string;
  context: SlashContext;
  /** A label of its own instead of the command's title. */
  label?: TextPair;
}

const row = (context: SlashContext, pairs: readonly (readonly [string, string])[]): BuiltinSlash[] =>
  pairs.map(([trigger, command]) => ({ trigger, command, context }));

export const BUILTIN_SLASH: readonly BuiltinSlash[] = [
  ...row('task', [['today', 'task.dueToday'], ['tomorrow', 'task.dueTomorrow'], ['week', 'task.dueNextWeek'], ['remind', 'task.setReminder'],
    ['props', 'para.taskProperties'], ['done', 'para.taskDone'], ['undone', 'para.taskUndone'], ['toggle', 'para.toggleTask']]),
  ...row('block', [['h1', 'para.h1'], ['h2', 'para.h2'], ['h3', 'para.h3'], ['p', 'para.paragraph'], ['ul', 'para.bulletList'],
    ['ol', 'para.orderedList'], ['task', 'para.taskList'], ['quote', 'para.quote'], ['indent', 'para.indent'], ['outdent', 'para.outdent']]),
  { trigger: 'callout', command: 'para.callout', context: 'insert' },
  { trigger: 'table', command: 'para.table', context: 'insert', label: { zh: '插入表格 2×2', en: 'Insert table 2×2' } },
  ...row('insert', [['code', 'para.code'], ['math', 'para.math'], ['hr', 'para.hr'], ['toc', 'para.toc'], ['link', 'fmt.link'],
    ['image', 'fmt.image'], ['footnote', 'para.footnote']]),
  ...row('format', [['bold', 'fmt.strong'], ['italic', 'fmt.emphasis'], ['highlight', 'fmt.highlight'], ['strike', 'fmt.strike'], ['inline', 'fmt.code']]),
];

const TASK_COMMANDS = new Set(BUILTIN_SLASH.filter((e) => e.context === 'task').map((e) => e.command));
const NOT_IN_OUTLINES = new Set(['para.h1', 'para.h2', 'para.h3', 'para.h4', 'para.h5', 'para.h6', 'para.paragraph', 'para.quote']);

export interface SlashEntry {
  trigger: string;
  commandId: string;
  label: string;
  /** The command's shortcut. */
  detail: string;
  section: string;
  rank: number;
  boost: number;
}

export interface SlashLookup {
  bindings: readonly SlashCommand[];
  onTask: boolean;
  outline: boolean;
  /** The shortcut of an available command; null when the command is unknown, hidden or disabled. */
  available(commandId: string): { detail: string } | null;
  /** The command's translated title. */
  title(commandId: string): string;
}

/** The entries offered at the cursor, in order: bindings, then built-ins; the boost falls by 10 per place in each list. */
export function slashEntries(lookup: SlashLookup): SlashEntry[] {
  const taken = new Set<string>();
  const out: SlashEntry[] = [];
  const offer = (trigger: string, command: string): { detail: string } | null => {
    if (!trigger || taken.has(trigger.toLowerCase())) return null;
    if (lookup.outline && NOT_IN_OUTLINES.has(command)) return null;
    if (TASK_COMMANDS.has(command) && !lookup.onTask) return null;
    return lookup.available(command);
  };
  lookup.bindings.forEach((binding, index) => {
    const found = offer(binding.trigger, binding.command);
    if (!found) return;
    taken.add(binding.trigger.toLowerCase());
    const builtin = BUILTIN_SLASH.find((entry) => entry.command === binding.command);
    out.push({
      trigger: binding.trigger,
      commandId: binding.command,
      label: binding.name ?? (builtin?.label ? pairText(builtin.label) : lookup.title(binding.command)),
      detail: found.detail,
      section: pairText(SLASH_SECTIONS[0]!),
      rank: 0,
      boost: 10000 - 10 * index,
    });
  });
  BUILTIN_SLASH.forEach((entry, index) => {
    const found = offer(entry.trigger, entry.command);
    if (!found) return;
    taken.add(entry.trigger.toLowerCase());
    out.push({
      trigger: entry.trigger,
      commandId: entry.command,
      label: entry.label ? pairText(entry.label) : lookup.title(entry.command),
      detail: found.detail,
      section: pairText(SLASH_SECTIONS[RANK[entry.context]]!),
      rank: RANK[entry.context],
      boost: 10000 - 10 * index,
    });
  });
  return out;
}
