// One text value as YAML writes it on a front-matter line: plain when it reads back as the
// same text in any YAML reader (YAML 1.1 readers included: "yes", "on" and dates stay quoted),
// else double-quoted.
import { parse, Scalar, stringify } from 'yaml';

function looksTyped(s: string): boolean {
  return (
    s === '' ||
    s !== s.trim() ||
    /[\n\r\t]/.test(s) ||
    /^(?:~|null|true|false|yes|no|on|off)$/i.test(s) ||
    /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(s) ||
    /^(?:0x[0-9a-fA-F]+|0o[0-7]+|0b[01]+)$/.test(s) ||
    /^[+-]?\d[\d_]*(?:\.[\d_]*)?$/.test(s) ||
    /^\d{4}-\d{1,2}-\d{1,2}(?:[Tt ]|$)/.test(s) ||
    /^[[\]{}&*!|>'"%@`,#]/.test(s) ||
    /^[-?:](?: |$)/.test(s) ||
    s.includes(': ') ||
    s.includes(' #') ||
    s.endsWith(':')
  );
}

function readsBackPlain(s: string): boolean {
  try {
    return (parse(`k: ${s}`) as { k?: unknown } | null)?.k === s;
  } catch {
    return false;
  }
}

/** `text` as a YAML scalar for one line of front matter. */
export function yamlText(text: string): string {
  if (!looksTyped(text) && readsBackPlain(text)) return text;
  const node = new Scalar(text);
  node.type = Scalar.QUOTE_DOUBLE;
  return stringify(node, { lineWidth: 0 }).trimEnd();
}
