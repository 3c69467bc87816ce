// Markdown rendered for plugins: the program's renderer, then the plugins' code-block
// processors, then their post-processors.
import type { CompatMarkdownRenderer } from '../manager/registry';
import { Component } from './component';

export type HtmlRenderer = (markdown: string) => string;

export interface RenderTarget {
  renderer: CompatMarkdownRenderer;
  renderHtml: HtmlRenderer;
}

/** Renders into `el` (a `markdown-rendered` element is added to it) and runs the processors. */
export async function renderInto(target: RenderTarget, markdown: string, el: HTMLElement, sourcePath = ''): Promise<HTMLElement> {
  const doc = el.ownerDocument;
  const root = doc.createElement('div');
  root.className = 'markdown-rendered';
  root.innerHTML = target.renderHtml(String(markdown ?? ''));
  el.append(root);
  const context = { sourcePath, frontmatter: null, docId: '', getSectionInfo: () => null, addChild: (c: unknown) => c };
  for (const code of Array.from(root.querySelectorAll('pre > code'))) {
    const lang = /(?:^|\s)language-(\S+)/.exec(code.className)?.[1];
    const entry = lang ? target.renderer.codeBlockProcessors.get(lang) : undefined;
    if (!lang || !entry) continue;
    const block = doc.createElement('div');
    block.className = `block-language-${lang}`;
    code.parentElement!.replaceWith(block);
    try {
      await entry.fn(code.textContent ?? '', block, context);
    } catch (error) {
      console.error('[obsidian] codeProcessor', error);
    }
  }
  for (const { fn } of [...target.renderer.postProcessors]) {
    try {
      await fn(root, context);
    } catch (error) {
      console.error('[obsidian] postProcessor', error);
    }
  }
  return root;
}

/** Reads both argument orders: `(app?, markdown, el, sourcePath, component)`. */
function readArgs(args: unknown[]): { markdown: string; el: HTMLElement | null; sourcePath: string } {
  const rest = typeof args[0] === 'string' ? args : args.slice(1);
  const el = rest[1];
  return {
    markdown: String(rest[0] ?? ''),
    el: el && typeof el === 'object' && 'append' in el ? (el as HTMLElement) : null,
    sourcePath: typeof rest[2] === 'string' ? rest[2] : '',
  };
}

export function defineRenderer(target: RenderTarget) {
  const render = async (...args: unknown[]): Promise<string | void> => {
    const { markdown, el, sourcePath } = readArgs(args);
    if (el) {
      await renderInto(target, markdown, el, sourcePath);
      return;
    }
    const holder = document.createElement('div');
    return (await renderInto(target, markdown, holder, sourcePath)).innerHTML;
  };

  class MarkdownRenderer extends Component {
    static render(...args: unknown[]): Promise<string | void> {
      return render(...args);
    }
    static renderMarkdown(...args: unknown[]): Promise<string | void> {
      return render(...args);
    }
  }

  class MarkdownPreviewRenderer {
    static registerPostProcessor(fn: (el: HTMLElement, ctx: unknown) => unknown): void {
      target.renderer.postProcessors.push({ pluginId: '', fn: fn as never });
    }
    static unregisterPostProcessor(fn: unknown): void {
      const list = target.renderer.postProcessors;
      const at = list.findIndex((p) => p.fn === fn);
      if (at >= 0) list.splice(at, 1);
    }
    static createCodeBlockPostProcessor(lang: string, fn: (source: string, el: HTMLElement, ctx: unknown) => unknown) {
      return (el: HTMLElement, ctx: unknown) => {
        for (const code of Array.from(el.querySelectorAll(`pre > code.language-${lang}`))) {
          const block = el.ownerDocument.createElement('div');
          block.className = `block-language-${lang}`;
          code.parentElement!.replaceWith(block);
          void fn(code.textContent ?? '', block, ctx);
        }
      };
    }
  }

  return { MarkdownRenderer, MarkdownPreviewRenderer, render };
}
