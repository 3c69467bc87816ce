// The built-in code-block handlers for `math`, `asciimath`, `mathml` and
// `smiles` fences, shared with plugins through the code-block table.

import { pairText } from '../../i18n/texts';
import { codeBlockHandlers } from '../blocks/runtime';
import { renderFormula, renderMathFence } from './render';

function fail(element: HTMLElement, source: string, error: unknown): void {
  element.textContent = source;
  element.classList.add('md-math-error');
  element.title = error instanceof Error ? error.message : String(error);
}

async function formulaBlock(element: HTMLElement, source: string, render: (source: string) => Promise<string>): Promise<void> {
  element.classList.add('md-math-block', 'md-math-fence');
  const content = document.createElement('div');
  content.className = 'md-math-content';
  element.replaceChildren(content);
  const trimmed = source.trim();
  try {
    content.innerHTML = await render(trimmed);
  } catch (error) {
    fail(content, trimmed, error);
  }
}

let smilesModule: Promise<typeof import('smiles-drawer')> | null = null;

async function smilesBlock(element: HTMLElement, source: string): Promise<void> {
  const trimmed = source.trim();
  element.classList.add('md-smiles-block');
  element.setAttribute('aria-label', pairText('化学结构式', 'Chemical structure'));
  const wrap = document.createElement('div');
  wrap.className = 'md-smiles-wrap';
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.classList.add('md-smiles-svg');
  svg.setAttribute('width', '360');
  svg.setAttribute('height', '240');
  wrap.append(svg);
  element.replaceChildren(wrap);
  try {
    smilesModule ??= import('smiles-drawer').catch((error: unknown) => { smilesModule = null; throw error; });
    const SmilesDrawer = (await smilesModule).default;
    const drawer = new SmilesDrawer.SvgDrawer({ width: 360, height: 240, bondThickness: 1 });
    await new Promise<void>((resolve, reject) => {
      SmilesDrawer.parse(trimmed, (tree) => {
        try {
          drawer.draw(tree, svg, 'light');
          resolve();
        } catch (error) {
          reject(error);
        }
      }, (error) => reject(error));
    });
  } catch (error) {
    wrap.remove();
    fail(element, trimmed, error);
  }
}

/** Registers the built-in handlers. */
export function registerMathCodeBlocks(): void {
  const handlers = codeBlockHandlers();
  handlers.set('math', (source, element) => formulaBlock(element, source, (tex) => renderFormula(tex, true)));
  handlers.set('asciimath', (source, element) => formulaBlock(element, source, (s) => renderMathFence('asciimath', s, true)));
  handlers.set('mathml', (source, element) => formulaBlock(element, source, (s) => renderMathFence('mathml', s, true)));
  handlers.set('smiles', (source, element) => smilesBlock(element, source));
}
