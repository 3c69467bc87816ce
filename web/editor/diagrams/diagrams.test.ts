import { afterEach, describe, expect, it } from 'vitest';
import { flowToMermaid, hideActionLinks, restoreActionLinks, sequenceToMermaid } from './convert';
import { diagramCache, diagramErrorText, diagramModules, DiagramTooLargeError, MAX_DIAGRAM_CHARS, renderAllDiagrams, renderDiagram, renderDiagramMarkup, sanitizeDiagram, zevaDraws } from './render';
import { DiagramWidget } from './widget';
import type { EditorView } from '@codemirror/view';
import { diagramSettings, inlineCurrentDiagramTheme, printDiagramSvg, setDiagramAppearance, setDiagramEngine, ZEVA_PRINT_PALETTE } from './theme';

const originalModules = { ...diagramModules };
afterEach(() => {
  Object.assign(diagramModules, originalModules);
  setDiagramEngine('zeva');
  setDiagramAppearance('light');
});

/** A stand-in for the mermaid module that records what it was asked to draw. */
function fakeMermaid(svg: (source: string) => string, calls: { source: string; config: Record<string, unknown> }[] = []) {
  let config: Record<string, unknown> = {};
  diagramModules.mermaid = () => Promise.resolve({
    default: {
      initialize: (c: Record<string, unknown>) => { config = c; },
      render: (_id: string, source: string) => { calls.push({ source, config }); return Promise.resolve({ svg: svg(source) }); },
    },
  } as never);
  return calls;
}

describe('flowchart conversion', () => {
  it('turns start and end nodes into stadiums with their labels', () => {
    expect(flowToMermaid('st=>start: Go\ne=>end: Stop\nst->e')).toBe('flowchart TD\n  st(["Go"]) --> e(["Stop"])');
  });

  it('draws each node type in its shape, labels branches and drops directions', () => {
    const out = flowToMermaid([
      'c=>condition: Is "ok"?', 'io=>inputoutput: Read|past', 's=>subroutine: Sub:>http://x', 'op=>operation: Do',
      'c(yes, right)->io->s', 'c(no)->op', 'c(bottom)->undefinedNode',
    ].join('\n'));
    expect(out.split('\n')).toEqual([
      'flowchart TD',
      '  c{"Is #quot;ok#quot;?"} -->|yes| io[/"Read"/]',
      '  io[/"Read"/] --> s[["Sub"]]',
      '  c{"Is #quot;ok#quot;?"} -->|no| op["Do"]',
      '  c{"Is #quot;ok#quot;?"} --> undefinedNode["undefinedNode"]',
    ]);
  });
});

describe('sequence conversion', () => {
  it.each([
    ['Title: Talk', '  title Talk'],
    ['title Talk', '  title Talk'],
    ['participant Alice', '  participant Alice'],
    ['Note Left Of A: hi', '  Note left of A: hi'],
    ['note over A,B: both', '  Note over A,B: both'],
    ['A->B: a', '  A->>B: a'],
    ['A-->B: b', '  A-->>B: b'],
    ['A->>B: c', '  A-)B: c'],
    ['A-->>B: d', '  A--)B: d'],
    ['A-xB: e', '  A-xB: e'],
    ['A--xB: f', '  A--xB: f'],
  ])('%s', (line, expected) => {
    expect(sequenceToMermaid(line)).toBe(`sequenceDiagram\n${expected}`);
  });

  it('drops lines it does not know', () => {
    expect(sequenceToMermaid('what is this\n\nA->B: x')).toBe('sequenceDiagram\n  A->>B: x');
  });
});

describe('action links', () => {
  it('keeps a velk-action click target through drawing and sanitising', async () => {
    const calls = fakeMermaid((source) => {
      const target = /click A "([^"]+)"/.exec(source)![1];
      return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><a xlink:href="${target}"><text>A</text></a><text>${target}</text></svg>`;
    });
    setDiagramEngine('mermaid');
    const markup = await renderDiagramMarkup('mermaid', 'graph TD\nA-->B\nclick A "velk-action:file.new"');
    expect(calls[0].source).not.toContain('velk-action:');
    expect(calls[0].config).toMatchObject({ securityLevel: 'strict', startOnLoad: false, theme: 'default' });
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    expect(holder.querySelector('a')?.getAttribute('href')).toBe('velk-action:file.new');
    expect(markup).not.toContain('xlink:href=');
  });

  it('never turns label text into an action link', () => {
    const { source, actions } = hideActionLinks('graph TD\nA-->B\nclick A "velk-action:x"');
    const placeholder = /"(https:[^"]+)"/.exec(source)![1];
    const root = document.createElement('div');
    root.innerHTML = `<svg><text>${placeholder}</text><a href="${placeholder}">A</a></svg>`;
    restoreActionLinks(root, actions);
    expect(root.querySelector('text')!.textContent).toBe(placeholder);
    expect(root.querySelector('a')!.getAttribute('href')).toBe('velk-action:x');
  });
});

describe('diagram rendering', () => {
  it('draws the kinds zeva knows itself and hands others to mermaid', () => {
    expect(zevaDraws('%% note\nflowchart LR\nA-->B')).toBe(true);
    expect(zevaDraws('---\ntitle: x\n---\nsequenceDiagram\nA->>B: hi')).toBe(true);
    expect(zevaDraws('gantt\ntitle x')).toBe(false);
    expect(zevaDraws('pie\n"a": 1')).toBe(false);
  });

  it('draws a flowchart with zeva, themed by the zeva variables and without remote imports', async () => {
    const markup = await renderDiagramMarkup('mermaid', 'graph TD\nA[Start] --> B[End]');
    expect(markup).toContain('<svg');
    expect(markup).toContain('var(--zeva-');
    expect(markup).not.toMatch(/@import|googleapis/);
    expect(diagramCache.has('mermaid\ngraph TD\nA[Start] --> B[End]')).toBe(true);
  });

  it('re-renders after an engine switch and starts from a fresh cache when switching back', async () => {
    const calls = fakeMermaid(() => '<svg xmlns="http://www.w3.org/2000/svg"><text>m</text></svg>');
    await renderDiagramMarkup('mermaid', 'graph TD\nX-->Y');
    const before = diagramSettings.generation;
    expect(setDiagramEngine('mermaid')).toBe(true);
    expect(setDiagramEngine('mermaid')).toBe(false);
    expect(diagramSettings.generation).toBe(before + 1);
    expect(diagramCache.size).toBe(0);
    await renderDiagramMarkup('mermaid', 'graph TD\nX-->Y');
    expect(calls).toHaveLength(1);
    setDiagramEngine('zeva');
    expect(diagramCache.size).toBe(0);
    setDiagramAppearance('dark');
    setDiagramEngine('mermaid');
    await renderDiagramMarkup('mermaid', 'graph TD\nX-->Y');
    expect(calls[1].config.theme).toBe('dark');
  });

  it.each([
    ['a failed module import asks for a reload', new TypeError('Failed to fetch dynamically imported module: /assets/x.js'), 'Page assets were updated — reload to render the diagram.'],
    ['a chunk that failed to load too', new Error('Loading chunk 42 failed.'), 'Page assets were updated — reload to render the diagram.'],
    ['a syntax error shows its first line', new Error('Parse error on line 2:\n...'), 'Diagram error: Parse error on line 2:'],
  ])('%s', (_name, error, text) => {
    expect(diagramErrorText(error)).toMatch(new RegExp(`${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
  });

  it('retries a failed engine import on the next request and marks the element meanwhile', async () => {
    let attempts = 0;
    diagramModules.mermaid = () => { attempts++; return Promise.reject(new TypeError('Importing a module script failed.')); };
    setDiagramEngine('mermaid');
    const element = document.createElement('div');
    await renderDiagram(element, 'mermaid', 'pie\n"a": 1');
    expect(element.classList.contains('md-diagram-error')).toBe(true);
    expect(element.textContent).toMatch(/reload to render the diagram|刷新后才能渲染图表/);
    await renderDiagram(element, 'mermaid', 'pie\n"a": 1');
    expect(attempts).toBe(2);
  });

  it('shows a source over the size bound as text under a notice without drawing it; one at the bound is drawn', async () => {
    const calls = fakeMermaid((source) => `<svg xmlns="http://www.w3.org/2000/svg"><text>${source.length}</text></svg>`);
    setDiagramEngine('mermaid');
    const head = 'pie\n';
    const big = head + '"slice": 1\n'.repeat(Math.ceil(MAX_DIAGRAM_CHARS / 11));
    const atBound = (head + '%% x\n'.repeat(MAX_DIAGRAM_CHARS)).slice(0, MAX_DIAGRAM_CHARS);

    const element = document.createElement('div');
    let done = 0;
    await renderDiagram(element, 'mermaid', big, () => done++);
    expect(done).toBe(1);
    expect(element.classList.contains('md-diagram-too-large')).toBe(true);
    expect(element.classList.contains('md-diagram-pending') || element.classList.contains('md-diagram-error')).toBe(false);
    expect(element.querySelector('.md-diagram-notice')?.textContent).toMatch(/too large|过大/);
    expect(element.querySelector('.md-diagram-source-text')?.textContent).toBe(big);
    await expect(renderDiagramMarkup('mermaid', big)).rejects.toBeInstanceOf(DiagramTooLargeError);

    // Export and copies go through the same path.
    const root = document.createElement('div');
    root.innerHTML = `<div class="md-diagram" data-diagram="mermaid" data-source="${encodeURIComponent(big)}"></div>`;
    await renderAllDiagrams(root);
    expect(root.querySelector('.md-diagram-source-text')?.textContent).toBe(big);
    expect(calls).toEqual([]);

    const drawn = document.createElement('div');
    await renderDiagram(drawn, 'mermaid', atBound);
    expect(drawn.querySelector('svg text')?.textContent).toBe(String(MAX_DIAGRAM_CHARS));
    expect(drawn.classList.contains('md-diagram-too-large')).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it('the editor widget shows an over-bound source at once, with no pending render', () => {
    const big = 'graph TD\n' + 'A-->B\n'.repeat(MAX_DIAGRAM_CHARS / 6 + 1);
    const widget = new DiagramWidget('mermaid', big, { from: 0, to: big.length, quote: null }, false, null);
    const dom = widget.toDOM({} as EditorView);
    expect(dom.classList.contains('md-diagram-too-large')).toBe(true);
    expect(dom.classList.contains('md-diagram-pending')).toBe(false);
    expect(dom.querySelector('.md-diagram-body .md-diagram-source-text')?.textContent).toBe(big);
    expect(dom.querySelector('.md-diagram-toolbar')).not.toBeNull();
    widget.destroy(dom);
  });

  it('strips scripts and event handlers from diagram markup', () => {
    const markup = sanitizeDiagram('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><g onclick="alert(2)"><text>x</text></g></svg>', []);
    expect(markup).not.toMatch(/script|onclick/);
  });
});

describe('diagram theme output', () => {
  it('writes the print palette into a copy when no variables can be read, and always in dark appearance', () => {
    const holder = document.createElement('div');
    holder.innerHTML = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><g/></svg>';
    document.body.append(holder);
    const svg = holder.querySelector('svg')!;
    const light = inlineCurrentDiagramTheme(svg);
    expect(light.firstElementChild?.tagName.toLowerCase()).toBe('style');
    expect(light.firstElementChild?.textContent).toContain(`--zeva-accent:${ZEVA_PRINT_PALETTE['--zeva-accent']}`);
    holder.style.setProperty('--zeva-accent', '#123456');
    holder.classList.add('md-diagram');
    expect(inlineCurrentDiagramTheme(svg).firstElementChild?.textContent).toContain('--zeva-accent:#123456');
    setDiagramAppearance('dark');
    expect(printDiagramSvg(svg).firstElementChild?.textContent).toContain(`--zeva-accent:${ZEVA_PRINT_PALETTE['--zeva-accent']}`);
    holder.remove();
  });
});

describe('saving diagram images', () => {
  it('never reuses a taken file name', async () => {
    const { freeName } = await import('./save');
    const taken = new Set(['diagram-1.svg', 'diagram-1 (2).svg']);
    expect(await freeName('diagram-1.svg', async (name) => taken.has(name))).toBe('diagram-1 (3).svg');
    expect(await freeName('diagram-2.png', async (name) => taken.has(name))).toBe('diagram-2.png');
  });
});
