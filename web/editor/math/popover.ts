// The formula popover: edit a formula in place with snippets, a symbol
// palette and a live preview, then write it back over its source.

import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { renderFormula } from './render';
import { closeTooltips } from '../../ui/tooltip';

export interface FormulaTarget {
  from: number;
  to: number;
  /** Delimiter length: 1 for `$`, 2 for `$$`, `\(` and `\[`, 0 for a `math` fence. */
  delimiter: number;
  display: boolean;
}

/** Snippets: `$` marks where the caret goes. */
export const mathSnippets: Readonly<Record<string, string>> = {
  frac: '\\frac{$}{$}', sqrt: '\\sqrt{$}', sum: '\\sum_{$}^{}', prod: '\\prod_{$}^{}', int: '\\int_{$}^{$}',
  lim: '\\lim_{$}', sin: '\\sin ', cos: '\\cos ', log: '\\log_{$}', vec: '\\vec{$}', bar: '\\bar{$}', hat: '\\hat{$}',
  text: '\\text{$}', matrix: '\\begin{matrix}\n$ & \\\\\n & \n\\end{matrix}', cases: '\\begin{cases}\n$ & \\\\\n & \n\\end{cases}',
};

export const mathSymbols: readonly [string, string, string][] = [
  ['a/b', '\\frac{$}{}', '分数 \\frac{}{}'], ['√', '\\sqrt{$}', '根号 \\sqrt{}'], ['x²', '^{$}', '上标 ^{}'], ['xₙ', '_{$}', '下标 _{}'],
  ['×', '\\times', '乘 \\times'], ['·', '\\cdot', '点乘 \\cdot'], ['÷', '\\div', '除 \\div'], ['±', '\\pm', '加减 \\pm'],
  ['∑', '\\sum', '求和 \\sum'], ['∫', '\\int', '积分 \\int'], ['≤', '\\leq', '小于等于 \\leq'], ['≥', '\\geq', '大于等于 \\geq'],
  ['≠', '\\neq', '不等 \\neq'], ['≈', '\\approx', '约等 \\approx'], ['∈', '\\in', '属于 \\in'], ['∉', '\\notin', '不属于 \\notin'],
  ['⊂', '\\subset', '真子集 \\subset'], ['⊆', '\\subseteq', '子集 \\subseteq'], ['→', '\\rightarrow', '右箭头 \\rightarrow'],
  ['←', '\\leftarrow', '左箭头 \\leftarrow'], ['↔', '\\leftrightarrow', '双向 \\leftrightarrow'], ['⇒', '\\Rightarrow', '推出 \\Rightarrow'],
  ['⇔', '\\Leftrightarrow', '等价 \\Leftrightarrow'], ['∀', '\\forall', '任意 \\forall'], ['∃', '\\exists', '存在 \\exists'],
  ['∞', '\\infty', '无穷 \\infty'], ['∂', '\\partial', '偏导 \\partial'], ['∇', '\\nabla', '梯度 \\nabla'], ['∪', '\\cup', '并集 \\cup'],
  ['∩', '\\cap', '交集 \\cap'], ['α', '\\alpha', 'alpha \\alpha'], ['β', '\\beta', 'beta \\beta'], ['γ', '\\gamma', 'gamma \\gamma'],
  ['δ', '\\delta', 'delta \\delta'], ['ε', '\\varepsilon', 'epsilon \\varepsilon'], ['θ', '\\theta', 'theta \\theta'],
  ['λ', '\\lambda', 'lambda \\lambda'], ['μ', '\\mu', 'mu \\mu'], ['ρ', '\\rho', 'rho \\rho'], ['σ', '\\sigma', 'sigma \\sigma'],
  ['φ', '\\phi', 'phi \\phi'], ['ω', '\\omega', 'omega \\omega'], ['Ω', '\\Omega', 'Omega \\Omega'],
];

/** Inserts a snippet at [from, to] of `text`: the caret goes where its first `$` was (all `$` removed). */
export function insertSnippet(text: string, from: number, to: number, snippet: string): { text: string; caret: number } {
  const first = snippet.indexOf('$');
  const plain = snippet.replace(/\$/g, '');
  return { text: text.slice(0, from) + plain + text.slice(to), caret: from + (first < 0 ? plain.length : first) };
}

/** When the text before `caret` ends in `\name` of a snippet, the expansion; else null. */
export function expandSnippet(text: string, caret: number): { text: string; caret: number } | null {
  const m = /\\([A-Za-z]+)$/.exec(text.slice(0, caret));
  if (!m) return null;
  const snippet = mathSnippets[m[1].toLowerCase()];
  return snippet ? insertSnippet(text, caret - m[0].length, caret, snippet) : null;
}

/** The source that Apply writes over the formula's range. */
export function formulaSource(text: string, target: FormulaTarget, original: string): string {
  const tex = text.trim();
  if (target.delimiter === 0) {
    const lines = original.split('\n');
    return `${lines[0]}\n${tex}\n${lines[lines.length - 1]}`;
  }
  if (target.display) return `$$\n${tex}\n$$`;
  return target.delimiter === 1 ? `$${tex}$` : `$$${tex}$$`;
}

/** Where "Edit in document" puts the cursor. */
export function editInDocumentPos(view: EditorView, target: FormulaTarget): number {
  if (!target.display) return target.from + target.delimiter;
  const line = view.state.doc.lineAt(target.from);
  return Math.min(line.to + 1, view.state.doc.length);
}

let open: { close(): void } | null = null;

export function openFormulaPopover(view: EditorView, anchor: HTMLElement, target: FormulaTarget): void {
  open?.close();
  const original = view.state.sliceDoc(target.from, target.to);
  const tex = target.delimiter === 0
    ? original.split('\n').slice(1, -1).join('\n')
    : original.slice(target.delimiter, original.length - target.delimiter).trim();
  const popover = document.createElement('div');
  popover.className = 'md-math-popover';
  const input = document.createElement('textarea');
  input.className = 'md-math-popover-input';
  input.rows = target.display ? 5 : 2;
  input.placeholder = target.display ? '\\frac{a}{b}' : 'E=mc^2';
  input.setAttribute('aria-label', pairText('编辑公式', 'Edit formula'));
  input.spellcheck = false;
  input.value = tex;
  const symbols = document.createElement('div');
  symbols.className = 'md-math-popover-symbols';
  const preview = document.createElement('div');
  preview.className = 'md-math-popover-preview md-math-content';
  const actions = document.createElement('div');
  actions.className = 'md-math-popover-actions';
  const hint = document.createElement('span');
  hint.className = 'md-math-popover-hint';
  hint.textContent = pairText('Enter 应用 · 空格展开 \\命令 · Shift+Enter 换行 · Esc 取消',
    'Enter to apply · Space expands \\commands · Shift+Enter for newline · Esc to cancel');
  const inDoc = document.createElement('button');
  inDoc.type = 'button';
  inDoc.textContent = pairText('在文中编辑', 'Edit in document');
  const apply = document.createElement('button');
  apply.type = 'button';
  apply.className = 'is-primary';
  apply.textContent = pairText('应用', 'Apply');
  actions.append(hint, inDoc, apply);
  popover.append(input, symbols, preview, actions);

  const setText = (next: { text: string; caret: number }) => {
    input.value = next.text;
    input.setSelectionRange(next.caret, next.caret);
    schedulePreview();
  };
  for (const [label, insert, tip] of mathSymbols) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.title = tip;
    b.addEventListener('mousedown', (event) => event.preventDefault());
    b.addEventListener('click', () => {
      setText(insertSnippet(input.value, input.selectionStart, input.selectionEnd, insert));
      input.focus();
    });
    symbols.append(b);
  }

  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;
  const renderPreview = () => {
    const value = input.value.trim();
    const mine = ++generation;
    preview.classList.remove('md-math-error');
    preview.removeAttribute('title');
    if (!value) { preview.textContent = ''; return; }
    renderFormula(value, target.display).then((markup) => {
      if (mine === generation) preview.innerHTML = markup;
    }, (error: unknown) => {
      if (mine !== generation) return;
      preview.textContent = value;
      preview.classList.add('md-math-error');
      preview.title = error instanceof Error ? error.message : String(error);
    });
  };
  const schedulePreview = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(renderPreview, 150);
  };

  const close = (refocus: boolean) => {
    if (timer) clearTimeout(timer);
    popover.remove();
    document.removeEventListener('mousedown', outside, true);
    if (open === handle) open = null;
    if (refocus) view.focus();
  };
  const outside = (event: MouseEvent) => {
    if (!popover.contains(event.target as Node)) close(false);
  };
  const doApply = () => {
    const current = view.state.sliceDoc(target.from, target.to);
    if (current !== original) { close(true); return; }
    view.dispatch({ changes: { from: target.from, to: target.to, insert: formulaSource(input.value, target, original) }, userEvent: 'input.math' });
    close(true);
  };
  const handle = { close: () => close(false) };

  input.addEventListener('input', schedulePreview);
  input.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter' && !event.shiftKey) { event.preventDefault(); doApply(); }
    else if (event.key === 'Escape') { event.preventDefault(); close(true); }
    else if (event.key === 'Tab') {
      event.preventDefault();
      setText(insertSnippet(input.value, input.selectionStart, input.selectionEnd, '  $'));
    } else if (event.key === ' ' && input.selectionStart === input.selectionEnd) {
      const expanded = expandSnippet(input.value, input.selectionStart);
      if (expanded) { event.preventDefault(); setText(expanded); }
    }
  });
  apply.addEventListener('click', doApply);
  inDoc.addEventListener('click', () => {
    close(false);
    view.dispatch({ selection: EditorSelection.cursor(editInDocumentPos(view, target)), userEvent: 'select' });
    view.focus();
  });

  closeTooltips(document);
  document.body.append(popover);
  const width = Math.min(460, window.innerWidth - 24);
  popover.style.width = `${width}px`;
  const rect = anchor.getBoundingClientRect();
  const left = Math.max(12, Math.min(window.innerWidth - width - 12, rect.left - width / 2));
  const height = popover.offsetHeight || 240;
  let top = rect.bottom + 8;
  if (top + height > window.innerHeight - 12) top = Math.max(12, rect.top - 8 - height);
  popover.style.left = `${left}px`;
  popover.style.top = `${top}px`;
  document.addEventListener('mousedown', outside, true);
  open = handle;
  renderPreview();
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
}
