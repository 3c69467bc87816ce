import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { markdownSupport } from '../core/markdown-language';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import type { MenuItem, MenuSpec } from '../../commands/menus';
import { menuForEvent } from './bind';
import { calloutContextItems, contextMenuItems, type EditorMenuHost } from './menus';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => {
  view.destroy();
  view.dom.parentElement?.remove();
}));

function view(doc: string, anchor = 0, head = anchor, readOnly = false, extensions: Extension = []): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  parent.className = 'editor-pane';
  const state = EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: [EditorState.readOnly.of(readOnly), extensions] });
  const created = new EditorView({ state, parent });
  views.push(created);
  return created;
}

// Command entries named by their ids, submenus by their labels.
function items(specs: readonly MenuSpec[]): MenuItem[] {
  return specs.map((spec): MenuItem => {
    if (spec === '-') return { separator: true };
    if (typeof spec === 'string') return { label: spec, command: spec, shortcut: spec === 'edit.copy' ? 'Mod-c' : undefined };
    if ('command' in spec) return { label: spec.command, command: spec.command };
    const children = typeof spec.items === 'function' ? spec.items() : spec.items;
    return { label: spec.label, submenu: items(children) };
  });
}

function host() {
  return {
    items, insertCallout: vi.fn(), prefs: { lineWidth: 'wide', showLineNumbers: false, readingMode: false },
    setLineWidth: vi.fn(), toggleLineNumbers: vi.fn(), run: vi.fn(), canGoBack: () => false, goBack: vi.fn(),
    noteFileName: () => 'n.md', writeClipboard: vi.fn(async (_text: string) => {}), toast: vi.fn((_message: string, _options: object) => {}),
  } satisfies EditorMenuHost;
}

const labels = (list: MenuItem[]) => list.filter((item) => !item.separator).map((item) => item.label);
const find = (list: MenuItem[], label: string) => list.find((item) => item.label === label || item.label?.startsWith(`${label} (`));

describe('text menu', () => {
  it('disables cut and copy without a selection and titles quick buttons with their keys', () => {
    const menu = contextMenuItems(view('hello world'), host(), 2);
    expect(find(menu, 'edit.cut')).toMatchObject({ quick: true, quickRow: 1, disabled: true, icon: 'scissors' });
    expect(find(menu, 'edit.copy')!.label).toMatch(/^edit\.copy \(.+\)$/);
    expect(find(menu, 'fmt.strong')).toMatchObject({ quick: true, quickRow: 2 });
    const selected = contextMenuItems(view('hello world', 0, 5), host(), 2);
    expect(find(selected, 'edit.cut')!.disabled).toBeFalsy();
  });

  it('offers "Share as image" only with a selection, for the menu\'s view', () => {
    const share = vi.fn();
    expect(find(contextMenuItems(view('hello world'), { ...host(), shareSelectionImage: share }, 2), 'Share as image')).toBeUndefined();
    const selected = view('hello world', 0, 5);
    find(contextMenuItems(selected, { ...host(), shareSelectionImage: share }, 2), 'Share as image')!.run!();
    expect(share).toHaveBeenCalledWith(selected);
  });

  it('moves the cursor to a position outside the selection', () => {
    const target = view('hello world', 0, 3);
    contextMenuItems(target, host(), 8);
    expect(target.state.selection.main).toMatchObject({ from: 8, to: 8 });
  });

  it.each([
    ['a paragraph', 'plain text', false, false, false],
    ['a bullet list', '- item', true, false, false],
    ['a numbered list', '1. item', true, true, false],
    ['a task', '- [ ] task', true, false, true],
  ])('on %s offers the list submenu %s, numbering %s, task properties %s', (_name, doc, list, numbering, task) => {
    const menu = contextMenuItems(view(doc), host(), 3);
    const listMenu = find(menu, 'List');
    expect(Boolean(listMenu)).toBe(list);
    expect(labels((listMenu?.submenu as MenuItem[]) ?? []).includes('list.restartNumbering')).toBe(numbering);
    expect(Boolean(find(menu, 'para.taskProperties'))).toBe(task);
  });

  it('offers an Attachment submenu on an attachment link that can remove the link', () => {
    const h = { ...host(), resolveAttachment: (target: string) => `files/${target}`, openAttachment: vi.fn() };
    const target = view('see [[a.pdf]] here');
    const submenu = find(contextMenuItems(target, h, 8), 'Attachment')!.submenu as MenuItem[];
    expect(labels(submenu)).toEqual(['Open attachment', 'Copy vault path', 'Copy link source', 'Remove link']);
    find(submenu, 'Open attachment')!.run!();
    expect(h.openAttachment).toHaveBeenCalledWith('files/a.pdf');
    find(submenu, 'Remove link')!.run!();
    expect(target.state.doc.toString()).toBe('see  here');
    expect(find(contextMenuItems(view('plain'), host(), 2), 'Attachment')).toBeUndefined();
  });

  it('copies a block link from the clicked line', async () => {
    const h = host();
    const target = view('first\nsecond ^abc');
    find(contextMenuItems(target, h, 9), 'Copy Block Link')!.run!();
    await vi.waitFor(() => expect(h.writeClipboard).toHaveBeenCalledWith('[[n#^abc]]'));
  });
});

describe('callout menu', () => {
  it('offers copying for a callout with a body and adding content without one', () => {
    const withBody = calloutContextItems(view('> [!tip]- T\n> body'), host(), 2)!;
    expect(labels(withBody)).toEqual(['Collapse', 'Expand', 'Default', 'Change type', 'Edit title (source)', 'Copy content', 'Delete callout']);
    expect(find(withBody, 'Collapse')!.checked).toBe(true);
    expect(find(withBody, 'Change type')!.submenu).toContainEqual(expect.objectContaining({ label: 'Tip', checked: true }));
    const bare = calloutContextItems(view('> [!tip]'), host(), 2)!;
    expect(labels(bare)).toContain('Add content');
    expect(find(bare, 'Copy content')!.disabled).toBe(true);
    expect(calloutContextItems(view('> quote'), host(), 2)).toBeNull();
  });

  it('keeps only copying usable in a read-only editor', () => {
    const menu = calloutContextItems(view('> [!note]\n> body', 0, 0, true), host(), 1)!;
    expect(menu.filter((item) => !item.separator && !item.disabled).map((item) => item.label)).toEqual(['Copy content']);
  });

  it('copies the body and deletes the callout', async () => {
    const h = host();
    const target = view('> [!note]\n> one\n> two\nafter');
    find(calloutContextItems(target, h, 1)!, 'Copy content')!.run!();
    await vi.waitFor(() => expect(h.writeClipboard).toHaveBeenCalledWith('one\ntwo'));
    find(calloutContextItems(target, h, 1)!, 'Delete callout')!.run!();
    expect(target.state.doc.toString()).toBe('after');
  });
});

describe('menu dispatch', () => {
  it('offers copying, cutting and the picture actions on a diagram', async () => {
    const h = host();
    class Diagram extends WidgetType {
      toDOM(): HTMLElement {
        const element = document.createElement('div');
        element.className = 'md-diagram';
        return element;
      }
    }
    const widget = EditorView.decorations.of(Decoration.set([Decoration.widget({ widget: new Diagram(), side: 1 }).range(8)]));
    const target = view('before\n\n```mermaid\ngraph TD\n```\nafter', 0, 0, false, [markdownSupport(), widget]);
    const diagram = target.contentDOM.querySelector<HTMLElement>('.md-diagram')!;
    const menu = menuForEvent(diagram, 0, 0, h)!;
    expect(labels(menu)).toEqual(['Copy block', 'Cut block', 'Copy image', 'Download SVG', 'Download PNG']);
    expect(find(menu, 'Copy image')!.disabled).toBe(true);
    find(menu, 'Cut block')!.run!();
    await vi.waitFor(() => expect(target.state.doc.toString()).toBe('before\n\nafter'));
    expect(h.writeClipboard).toHaveBeenCalledWith('```mermaid\ngraph TD\n```');
  });

  it('leaves the find panel and widgets with menus of their own alone and gives the pane menu outside the text', () => {
    const target = view('text');
    const panel = target.dom.appendChild(document.createElement('div'));
    panel.className = 'cm-panels';
    expect(menuForEvent(panel, 0, 0, host())).toBeNull();
    const table = target.contentDOM.appendChild(document.createElement('div'));
    table.className = 'md-table';
    expect(menuForEvent(table, 0, 0, host())).toBeNull();
    const pane = menuForEvent(target.dom.parentElement!, 0, 0, host())!;
    expect(labels(pane)).toEqual(['Back', 'Line width', 'Properties display', 'Show line numbers', 'Reading mode', 'Scroll to top', 'Scroll to bottom']);
    expect(find(pane, 'Back')!.disabled).toBe(true);
    expect(find(pane, 'Scroll to top')!.disabled).toBe(true);
    expect((find(pane, 'Line width')!.submenu as MenuItem[]).find((item) => item.checked)!.label).toBe('Wide');
  });
});
