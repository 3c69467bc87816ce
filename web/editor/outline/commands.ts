// The application's outline-note commands: zoom, tidy into an outline, convert,
// leave and create outline notes, and the status-bar notice of lines that
// stand off the outline.

import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { modal } from '../../ui/modal';
import { firstBodyLine } from './items';
import { isOutlineDocument, outlineStructure, setOutlineKey, tidyIntoOutline } from '../../markdown/outline';
import { linesOffOutline } from './upkeep';
import { zoomIn, zoomOut } from './zoom';

export const WELCOMED_KEY = 'velk.outline.welcomed';

/** The pane editor as the outline commands use it. */
export interface OutlineEditor {
  view: EditorView;
  outlineRequested: boolean;
  setOutline(on: boolean): void;
}

export interface OutlineCommandHost {
  activeEditor(): OutlineEditor | null;
  /** Whether the active note is a daily note (its outline mode comes from the preferences). */
  isDailyNote?(): boolean;
  newDocument(text: string): Promise<unknown>;
  toast(message: string, options?: { kind?: 'success' | 'info'; timeout?: number }): void;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  doc: Document;
}

export interface CommandTarget {
  setAction(id: string, run: () => unknown): boolean;
}

/** Replaces the whole text in one undoable step and puts the cursor at its end. */
function replaceAll(view: EditorView, text: string): void {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: EditorSelection.cursor(text.length), userEvent: 'input.outline', scrollIntoView: true });
}

/** The "Tidy into outline?" question; answers whether to convert and whether heading marks stay. */
export async function askConvert(doc: Document, text: string, withHeadingChoice: boolean): Promise<{ keepHeadings: boolean } | null> {
  const s = outlineStructure(text.replace(/\r?\n$/, '').split(/\r?\n/));
  const paragraphs = s.loose.length;
  const body = doc.createElement('div');
  body.className = 'outline-convert-body';
  const line = (content: string) => {
    const p = doc.createElement('p');
    p.textContent = content;
    body.append(p);
  };
  line(pairText(`标题 ${s.headings.length} · 顶格段落 ${paragraphs} · 空行 ${s.blanks.length}`, `Headings ${s.headings.length} · top-level paragraphs ${paragraphs} · blank lines ${s.blanks.length}`));
  const list = doc.createElement('ul');
  for (const item of [
    pairText('标题变成一级列表，标题下的内容变成子列表', 'Headings become level-1 bullets; their content becomes nested bullets'),
    pairText('顶格段落变成列表项', 'Top-level paragraphs become list items'),
    pairText('空行自动删除，不再提示', 'Blank lines are dropped automatically, without prompting'),
  ]) {
    const li = doc.createElement('li');
    li.textContent = item;
    list.append(li);
  }
  body.append(list);
  let box: HTMLInputElement | null = null;
  if (withHeadingChoice && s.headings.length) {
    const label = doc.createElement('label');
    label.className = 'outline-convert-keep';
    box = doc.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    label.append(box, doc.createTextNode(` ${pairText('保留标题字号（- ## 标题）', 'Keep heading sizes (- ## Title)')}`));
    body.append(label);
  }
  line(pairText('原文内容不会删除，转换后可以撤销。', 'No text is deleted; the conversion can be undone.'));
  const answer = await modal<boolean>({
    title: pairText('整理为大纲？', 'Tidy into outline?'),
    body,
    className: 'modal-confirm outline-convert',
    dismissValue: false,
    buttons: [
      { label: pairText('取消', 'Cancel'), value: false },
      { label: pairText('转换为大纲', 'Convert'), value: true, primary: true },
    ],
  }, doc);
  return answer ? { keepHeadings: box?.checked ?? false } : null;
}

/** The sample body of the first outline note ever, and the word to select in it. */
function welcomeSample(): { body: string; select: string } {
  const topic = pairText('主题', 'Topic');
  return {
    body: [`- # ${topic}`, `  - ${pairText('要点一', 'Point one')}`, `  - ${pairText('要点二', 'Point two')}`, `    > ${pairText('备注：补充说明', 'Note: more detail')}`].join('\n'),
    select: topic,
  };
}

/** Gives the outline ids their actions; answers the ids that got one. */
export function installOutlineCommands(target: CommandTarget, host: OutlineCommandHost): string[] {
  const onView = (run: (view: EditorView) => boolean) => () => {
    const editor = host.activeEditor();
    return editor ? run(editor.view) : false;
  };
  const actions: Record<string, () => unknown> = {
    'outline.zoomIn': onView(zoomIn),
    'outline.zoomOut': onView(zoomOut),
    'outline.convert': async () => {
      const editor = host.activeEditor();
      if (!editor?.outlineRequested || !linesOffOutline(editor.view.state)) return false;
      if (!(await askConvert(host.doc, editor.view.state.doc.toString(), false))) return false;
      replaceAll(editor.view, tidyIntoOutline(editor.view.state.doc.toString()));
      host.toast(pairText('已整理为大纲（可撤销）', 'Tidied into outline (undoable)'), { kind: 'success' });
      return true;
    },
    'file.convertOutline': async () => {
      const editor = host.activeEditor();
      if (!editor || editor.outlineRequested) return false;
      const answer = await askConvert(host.doc, editor.view.state.doc.toString(), true);
      if (!answer) return false;
      const text = editor.view.state.doc.toString();
      replaceAll(editor.view, setOutlineKey(tidyIntoOutline(text, answer.keepHeadings), true));
      editor.setOutline(true);
      host.toast(pairText('已转换为大纲笔记（可撤销）', 'Converted to an outline note (undoable)'), { kind: 'success' });
      return true;
    },
    'file.exitOutline': () => {
      const editor = host.activeEditor();
      if (!editor?.outlineRequested) return false;
      if (host.isDailyNote?.()) {
        host.toast(pairText('每日笔记用大纲形式由 设置 › 通用 › 每日笔记 控制。', 'Daily notes switch outline mode in Preferences › General › Daily notes.'));
        return false;
      }
      const text = editor.view.state.doc.toString();
      if (isOutlineDocument(text)) {
        const next = setOutlineKey(text, false);
        editor.view.dispatch({ changes: { from: 0, to: text.length, insert: next }, userEvent: 'input.outline' });
      }
      editor.setOutline(false);
      host.toast(pairText('已退出大纲笔记，可以切回源码模式了', 'Left outline mode; source mode is available again'));
      return true;
    },
    'file.newOutline': async () => {
      const first = host.storage.getItem(WELCOMED_KEY) !== '1';
      const sample = first ? welcomeSample() : null;
      const text = `---\nvelk-outline: true\n---\n${sample?.body ?? '- '}`;
      await host.newDocument(text);
      const editor = host.activeEditor();
      if (!editor) return false;
      editor.setOutline(true);
      const view = editor.view;
      if (sample) {
        host.storage.setItem(WELCOMED_KEY, '1');
        const at = view.state.doc.line(firstBodyLine(view.state)).from + '- # '.length;
        view.dispatch({ selection: EditorSelection.range(at, at + sample.select.length) });
        host.toast(pairText('回车新建同级，Tab 缩进，> 写备注', 'Enter = sibling, Tab = indent, > = note'), { timeout: 6000 });
      } else {
        view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
      }
      return true;
    },
  };
  return Object.entries(actions).filter(([id, run]) => target.setAction(id, run)).map(([id]) => id);
}

/** The status-bar notice "N lines off-outline"; a click runs `outline.convert`. */
export class OutlineStatus {
  readonly element: HTMLButtonElement;

  constructor(doc: Document, run: (id: string) => void) {
    this.element = doc.createElement('button');
    this.element.type = 'button';
    this.element.className = 'status-outline-loose';
    this.element.hidden = true;
    this.element.addEventListener('click', () => run('outline.convert'));
  }

  show(count: number): void {
    this.element.hidden = count <= 0;
    if (count <= 0) return;
    this.element.textContent = `${count} ${pairText('行不符合大纲', 'lines off-outline')}`;
    this.element.title = pairText(`整理 ${count} 行：先说明原因，再把标题/段落转成列表（可撤销）`, `Tidy ${count} lines: explains what changes, then turns headings/paragraphs into bullets (undoable)`);
  }
}
