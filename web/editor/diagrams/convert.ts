// Source conversions before a diagram is drawn: flowchart and sequence
// syntax into Mermaid, and `velk-action:` click targets through placeholders
// that survive sanitising.

const directions = new Set(['right', 'left', 'bottom', 'top']);

interface FlowNode { type: string; label: string }

function quoteLabel(label: string): string {
  return `"${label.replace(/"/g, '#quot;')}"`;
}

function flowShape(id: string, node: FlowNode | undefined): string {
  const label = quoteLabel(node ? node.label : id);
  switch (node?.type) {
    case 'start': case 'end': return `${id}([${label}])`;
    case 'condition': return `${id}{${label}}`;
    case 'inputoutput': return `${id}[/${label}/]`;
    case 'subroutine': case 'parallel': return `${id}[[${label}]]`;
    default: return `${id}[${label}]`;
  }
}

/** flowchart.js syntax as a Mermaid flowchart. */
export function flowToMermaid(source: string): string {
  const nodes = new Map<string, FlowNode>();
  const edges: string[] = [];
  const chains: string[] = [];
  for (const raw of source.split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    const def = /^([^=\s]+)=>([A-Za-z]+)(?::\s*(.*))?$/.exec(line);
    if (def) {
      let label = def[3] ?? def[1];
      label = label.replace(/:>\S+$/, '').replace(/\|[A-Za-z]+$/, '').trim();
      nodes.set(def[1], { type: def[2].toLowerCase(), label });
      continue;
    }
    if (line.includes('->')) chains.push(line);
  }
  for (const chain of chains) {
    const steps = chain.split('->').map((part) => {
      const m = /^([^(\s]+)(?:\(([^)]*)\))?$/.exec(part.trim());
      if (!m) return { id: part.trim(), branch: null as string | null };
      const args = (m[2] ?? '').split(',').map((a) => a.trim()).filter(Boolean);
      const branch = args.find((a) => !directions.has(a.toLowerCase())) ?? null;
      return { id: m[1], branch };
    });
    for (let i = 0; i + 1 < steps.length; i++) {
      const a = steps[i], b = steps[i + 1];
      const arrow = a.branch ? `-->|${a.branch}|` : '-->';
      edges.push(`  ${flowShape(a.id, nodes.get(a.id))} ${arrow} ${flowShape(b.id, nodes.get(b.id))}`);
    }
  }
  return ['flowchart TD', ...edges].join('\n');
}

const arrows: readonly [string, string][] = [['-->>', '--)'], ['->>', '-)'], ['--x', '--x'], ['-->', '-->>'], ['-x', '-x'], ['->', '->>']];

/** js-sequence-diagrams syntax as a Mermaid sequence diagram. */
export function sequenceToMermaid(source: string): string {
  const out = ['sequenceDiagram'];
  for (const raw of source.split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    const title = /^title:?\s+(.*)$/i.exec(line);
    if (title) { out.push(`  title ${title[1]}`); continue; }
    const participant = /^participant\s+(.+)$/i.exec(line);
    if (participant) { out.push(`  participant ${participant[1]}`); continue; }
    const note = /^note\s+(left of|right of|over)\s+([^:]+):\s*(.*)$/i.exec(line);
    if (note) { out.push(`  Note ${note[1].toLowerCase()} ${note[2].trim()}: ${note[3]}`); continue; }
    const message = /^([^-:>]+?)\s*(-->>|->>|--x|-->|-x|->)\s*([^:]+?)\s*:\s*(.*)$/.exec(line);
    if (message) {
      const mapped = arrows.find(([from]) => from === message[2])![1];
      out.push(`  ${message[1].trim()}${mapped}${message[3].trim()}: ${message[4]}`);
    }
  }
  return out.join('\n');
}

/** A reserved local address that stands in for an action target while the diagram is drawn and sanitised. */
export const actionPlaceholderBase = 'https://velk-action.invalid/';

/** Replaces `click <node> "velk-action:<command>"` targets by numbered placeholders. */
export function hideActionLinks(source: string): { source: string; actions: string[] } {
  const actions: string[] = [];
  const replaced = source.replace(/(\bclick\s+\S+\s+)"(velk-action:[^"]*)"/g, (_m, head: string, target: string) => {
    actions.push(target);
    return `${head}"${actionPlaceholderBase}${actions.length - 1}"`;
  });
  return { source: replaced, actions };
}

/**
 * Puts the action targets back on the anchors of the drawn SVG. Only parsed
 * anchor `href`s are rewritten, so label text that happens to look like a
 * placeholder never turns into an action link.
 */
export function restoreActionLinks(root: ParentNode, actions: readonly string[]): void {
  if (!actions.length) return;
  for (const anchor of root.querySelectorAll('a')) {
    for (const name of ['href', 'xlink:href']) {
      const value = anchor.getAttribute(name);
      if (!value?.startsWith(actionPlaceholderBase)) continue;
      const index = Number(value.slice(actionPlaceholderBase.length));
      const action = Number.isInteger(index) ? actions[index] : undefined;
      if (action) anchor.setAttribute(name, action);
      else anchor.removeAttribute(name);
    }
  }
}
