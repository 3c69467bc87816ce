// The "Edit wikilink" editor: a right-click on a wiki link opens fields for its target,
// heading or block and display text, with a preview of what will be written.
import { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { noteHeadings, fileLabel } from './completion';
import { blockCandidates } from '../../index';
import { blockIdChange, blockLabel, MAX_BLOCKS, newBlockId } from './block-completion';
import { wikiLinkProvider, type WikiBlock } from './provider';
import { findWikiLinks, parseWikiBody } from './wiki-syntax';
import { closeTooltips } from '../../ui/tooltip';

export const MAX_TARGETS = 40;

/** The link text for the fields: `[[target#sub|alias]]`; null when there is neither a target nor a heading or block. */
export function composeWikiLink(fields: { target: string; heading: string; block: string; alias: string; embed?: boolean }): string | null {
  const target = fields.target.trim();
  const block = fields.block.trim().replace(/^\^/, '');
  const heading = fields.heading.trim();
  if (!target && !heading && !block) return null;
  const sub = block ? `#^${block}` : heading ? `#${heading}` : '';
  const alias = fields.alias.trim();
  return `${fields.embed ? '!' : ''}[[${target}${sub}${alias ? `|${alias}` : ''}]]`;
}

/** The fields of a link body. */
export function splitWikiBody(body: string): { target: string; heading: string; block: string; alias: string } {
  const parsed = parseWikiBody(body);
  return {
    target: parsed.path,
    heading: parsed.subpath.startsWith('^') ? '' : parsed.subpath,
    block: parsed.subpath.startsWith('^') ? parsed.subpath.slice(1) : '',
    alias: parsed.alias ?? '',
  };
}

let open: { root: HTMLElement; key: string; close: () => void } | null = null;

export function closeLinkEditor(): void {
  open?.close();
}

function field(label: string, hint: string, value: string, list?: string[]): { row: HTMLElement; input: HTMLInputElement; setOptions(options: string[]): void } {
  const row = document.createElement('label');
  row.className = 'md-link-editor-row';
  const title = document.createElement('span');
  title.className = 'md-link-editor-label';
  title.textContent = label;
  const input = document.createElement('input');
  input.className = 'md-link-editor-input';
  input.placeholder = hint;
  input.value = value;
  const datalist = document.createElement('datalist');
  datalist.id = `md-link-editor-${Math.random().toString(36).slice(2)}`;
  input.setAttribute('list', datalist.id);
  const setOptions = (options: string[]) => {
    datalist.replaceChildren(...options.map((o) => Object.assign(document.createElement('option'), { value: o })));
  };
  if (list) setOptions(list);
  row.append(title, input, datalist);
  return { row, input, setOptions };
}

/** Opens the editor for the link at [from, to] whose body is `body`; a second call for the same link closes it. */
export function toggleLinkEditor(view: EditorView, anchor: HTMLElement, from: number, to: number, body: string): void {
  const key = `${from}:${to}:${body}`;
  const same = open?.key === key;
  closeLinkEditor();
  if (same) return;
  const provider = wikiLinkProvider(view.state);
  const files = provider?.files() ?? [];
  const sourcePath = provider?.sourcePath() ?? '';
  const embed = view.state.sliceDoc(from, from + 1) === '!';
  const initial = splitWikiBody(body);
  const root = document.createElement('div');
  root.className = 'md-link-editor';
  root.setAttribute('role', 'dialog');
  root.setAttribute('aria-label', pairText('编辑双链', 'Edit wikilink'));
  const heading = document.createElement('div');
  heading.className = 'md-link-editor-title';
  heading.textContent = pairText('编辑双链', 'Edit wikilink');
  const targets = () => {
    const q = target.input.value.trim().toLowerCase();
    const names = files.filter((f) => [f.path, f.path.replace(/\.md$/i, ''), f.basename, f.title ?? ''].some((n) => n.toLowerCase().includes(q)))
      .map((f) => (f.path === sourcePath ? '' : fileLabel(f, files)));
    const aliases = (provider?.aliases() ?? []).filter((a) => a.alias.toLowerCase().includes(q)).map((a) => a.alias);
    return [...new Set([...names, ...aliases])].filter(Boolean).slice(0, MAX_TARGETS);
  };
  const target = field(pairText('目标', 'Target'), pairText('可搜索笔记名或路径', 'Search notes by name or path'), initial.target);
  const head = field(pairText('标题', 'Heading'), pairText('输入关键词搜索标题；不指定目标时搜索全库', 'Search headings; all notes when no target'), initial.heading);
  const block = field(pairText('块', 'Block'), pairText('输入关键词搜索段落；没有 ^id 的段落会自动补', 'Search blocks; paragraphs without a ^id get one'), initial.block);
  const alias = field(pairText('显示文字（别名）', 'Display text (alias)'), pairText('留空则显示目标名', 'Empty uses the target name'), initial.alias);
  const preview = document.createElement('div');
  preview.className = 'md-link-editor-preview';
  const values = () => ({ target: target.input.value, heading: head.input.value, block: block.input.value, alias: alias.input.value, embed });
  let timer: ReturnType<typeof setTimeout> | null = null;
  const refresh = () => {
    target.setOptions([pairText('（不指定）', '(none)'), ...targets()]);
    const headings = target.input.value.trim()
      ? provider?.headings?.(target.input.value.trim()) ?? []
      : noteHeadings(view.state.doc.toString());
    const q = head.input.value.trim().toLowerCase();
    head.setOptions(headings.map((h) => h.heading).filter((h) => h.toLowerCase().includes(q)).slice(0, 100));
    void loadBlocks();
    preview.textContent = `${pairText('将写入：', 'Will write: ')}${composeWikiLink(values()) ?? ''}`;
  };
  // Block choices by what the field shows: "^id" for blocks with an id, else the block's label.
  let blockChoices = new Map<string, WikiBlock>();
  let blockRun = 0;
  const loadBlocks = async () => {
    const run = ++blockRun;
    const name = target.input.value.trim();
    const query = block.input.value.trim().replace(/^\^/, '');
    const own = (list: readonly Omit<WikiBlock, 'path'>[]) => list.map((b) => ({ ...b, path: sourcePath }));
    const list = name
      ? ((await provider?.blockCandidates?.(name, query)) ?? []).map((b) => ({ ...b, path: provider?.resolvePath(name) ?? name }))
      : provider?.globalBlocks ? await provider.globalBlocks(query) : own(blockCandidates(view.state.doc.toString(), query, MAX_BLOCKS));
    if (run !== blockRun) return;
    blockChoices = new Map(list.slice(0, MAX_BLOCKS).map((b) => [b.id ? `^${b.id}` : blockLabel(b.text), b]));
    block.setOptions([...blockChoices.keys()]);
  };
  /** The block field as written: a chosen block without id gets one, written with the link. */
  const chosenBlock = (): { id: string; write: (() => { from: number; insert: string } | null) | null; target: string | null } => {
    const typed = block.input.value.trim();
    const choice = blockChoices.get(typed);
    if (!choice) return { id: typed.replace(/^\^/, ''), write: null, target: null };
    const here = choice.path === sourcePath || !choice.path;
    const targetName = (target.input.value.trim() || here) ? null : provider?.linkLabel?.(choice.path) ?? choice.path.replace(/\.md$/i, '');
    if (choice.id) return { id: choice.id, write: null, target: targetName };
    const id = newBlockId(here ? view.state.doc.toString() : '');
    if (here) return { id, write: () => blockIdChange(view.state, choice.writeLine, id), target: targetName };
    return {
      id,
      target: targetName,
      write: () => {
        void provider?.ensureBlockId?.(choice.path, id, choice.fromLine, choice.writeLine)
          .then((ok) => ok || console.warn('[wikilink] failed to write block id'), (error) => console.warn('[wikilink] failed to write block id', error));
        return null;
      },
    };
  };
  const later = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(refresh, 120);
  };
  for (const f of [target, head, block, alias]) f.input.addEventListener('input', later);
  target.input.addEventListener('change', () => {
    if (target.input.value === pairText('（不指定）', '(none)')) target.input.value = '';
    refresh();
  });
  const save = () => {
    const chosen = chosenBlock();
    const text = composeWikiLink({ ...values(), block: chosen.id, ...(chosen.target ? { target: chosen.target } : {}) });
    if (!text) return;
    const current = view.state.sliceDoc(from, to);
    if (!current.includes(body)) return close();
    const idChange = chosen.write?.() ?? null;
    view.dispatch({ changes: [{ from, to, insert: text }, ...(idChange ? [idChange] : [])], userEvent: 'input.link' });
    close();
    view.focus();
  };
  const buttons = document.createElement('div');
  buttons.className = 'md-link-editor-buttons';
  const cancel = Object.assign(document.createElement('button'), { type: 'button', textContent: pairText('取消', 'Cancel'), className: 'md-link-editor-cancel' });
  const ok = Object.assign(document.createElement('button'), { type: 'button', textContent: pairText('保存', 'Save'), className: 'md-link-editor-save' });
  cancel.addEventListener('click', () => close());
  ok.addEventListener('click', save);
  buttons.append(cancel, ok);
  root.append(heading, target.row, head.row, block.row, alias.row, preview, buttons);
  root.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Enter' && (event.target === target.input || event.target === alias.input)) {
      event.preventDefault();
      save();
    }
  });
  closeTooltips(document);
  document.body.append(root);
  const rect = anchor.getBoundingClientRect();
  const height = root.offsetHeight;
  const top = rect.bottom + 6 + height > window.innerHeight ? Math.max(8, rect.top - 6 - height) : rect.bottom + 6;
  Object.assign(root.style, { position: 'fixed', top: `${top}px`, left: `${Math.max(8, Math.min(rect.left, window.innerWidth - 8 - root.offsetWidth))}px` });
  const outside = (event: Event) => {
    if (!root.contains(event.target as Node)) close();
  };
  const close = () => {
    if (timer) clearTimeout(timer);
    root.remove();
    window.removeEventListener('mousedown', outside, true);
    window.removeEventListener('resize', close);
    view.scrollDOM.removeEventListener('scroll', close);
    if (open?.root === root) open = null;
  };
  window.addEventListener('mousedown', outside, true);
  window.addEventListener('resize', close);
  view.scrollDOM.addEventListener('scroll', close);
  open = { root, key, close };
  refresh();
  target.input.focus();
}

/** The wiki link whose label `element` shows, read from the document where the element is now. */
export function wikiLinkAtDOM(view: EditorView, element: HTMLElement): { from: number; to: number; body: string } | null {
  let pos: number;
  try {
    pos = view.posAtDOM(element);
  } catch {
    return null;
  }
  const line = view.state.doc.lineAt(pos);
  const link = findWikiLinks(line.text).find((l) => line.from + l.from <= pos && pos < line.from + l.to);
  return link ? { from: line.from + link.from, to: line.from + link.to, body: link.body } : null;
}

/** Right-clicks on wiki links in the live editor open the link editor. */
export const linkEditorEvents = EditorView.domEventHandlers({
  contextmenu(event, view) {
    const target = (event.target as HTMLElement | null)?.closest<HTMLElement>('.internal-link[data-wiki-body]');
    if (!target || view.state.readOnly) return false;
    const link = wikiLinkAtDOM(view, target);
    if (!link) return false;
    event.preventDefault();
    toggleLinkEditor(view, target, link.from, link.to, link.body);
    return true;
  },
});
