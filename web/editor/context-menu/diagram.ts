// The menu of a rendered diagram: copy or cut its source block, copy the
// picture, download it as SVG or PNG.

import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText, uiText } from '../../i18n/texts';
import type { MenuItem } from '../../commands';
import { copyDiagram, downloadPng, downloadSvg } from '../diagrams/toolbar';
import type { BlockLinkHost } from './block-link';

/** The fenced block starting at or holding `pos`, as a whole-line range. */
export function fencedBlockAt(state: EditorState, pos: number): { from: number; to: number } | null {
  // The background parse may not have reached the block yet (a busy machine): finish it up to there.
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, pos + 1), 100) ?? syntaxTree(state);
  for (let node: ReturnType<typeof syntaxTree>['topNode'] | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === 'FencedCode') return { from: state.doc.lineAt(node.from).from, to: state.doc.lineAt(node.to).to };
  }
  return null;
}

export function diagramContextItems(view: EditorView, element: HTMLElement, host: BlockLinkHost): MenuItem[] {
  const svg = element.querySelector('svg');
  let range: { from: number; to: number } | null = null;
  try {
    range = fencedBlockAt(view.state, view.posAtDOM(element));
  } catch {
    range = null;
  }
  const items: MenuItem[] = [];
  if (range) {
    const { from, to } = range;
    const source = view.state.sliceDoc(from, to);
    const copy = async () => {
      await host.writeClipboard(source);
    };
    items.push(
      { label: pairText('复制块', 'Copy block'), run: () => void copy().catch(() => host.toast(uiText('diagram.copyFailed', 'Copy failed'), { kind: 'error' })) },
      {
        label: pairText('剪切块', 'Cut block'),
        disabled: view.state.readOnly,
        run: () => void copy().then(
          () => view.dispatch({ changes: { from, to: to < view.state.doc.length ? to + 1 : to }, userEvent: 'delete.cut' }),
          () => host.toast(uiText('diagram.copyFailed', 'Copy failed'), { kind: 'error' }),
        ),
      },
      { separator: true },
    );
  }
  items.push(
    {
      label: uiText('diagram.copyImage', 'Copy image'),
      disabled: !svg,
      run: () => void copyDiagram(svg!).then(
        () => host.toast(uiText('diagram.imageCopied', 'Image copied'), { kind: 'success' }),
        () => host.toast(uiText('diagram.copyFailed', 'Copy failed'), { kind: 'error' }),
      ),
    },
    { label: uiText('diagram.download', 'Download SVG'), disabled: !svg, run: () => void downloadSvg(svg!) },
    { label: uiText('diagram.downloadPng', 'Download PNG'), disabled: !svg, run: () => void downloadPng(svg!) },
  );
  return items;
}
