// The status-bar counter of link targets that resolve nowhere, and its review dialog.
import { pairText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import type { BrokenLinkEntry, IgnoredTargets } from './link-rows';

const RECOUNT_DELAY = 300;
const MAX_SOURCES = 8;

export interface BrokenLinksHost {
  entries(ignored: ReadonlySet<string>): BrokenLinkEntry[];
  /** The number of entries, counted without building them (the counter recounts after every index change). */
  count?(ignored: ReadonlySet<string>): number;
  /** Whether the counter may show (the preference, not the phone reading view). */
  enabled(): boolean;
  open(path: string): void;
  modal(options: ModalOptions<boolean>): Promise<unknown>;
}

export function counterTitle(n: number): string {
  return pairText(`${n} 个链接目标解析不到，点击查看`, `${n} link ${n === 1 ? 'target' : 'targets'} not found - click to review`);
}

export class BrokenLinks {
  readonly counter: HTMLButtonElement;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private dialogList: HTMLElement | null = null;

  constructor(private readonly doc: Document, private readonly host: BrokenLinksHost, private readonly ignored: IgnoredTargets) {
    this.counter = doc.createElement('button');
    this.counter.type = 'button';
    this.counter.className = 'statusbar-unresolved';
    this.counter.hidden = true;
    this.counter.addEventListener('click', () => void this.showDialog());
    void ignored.load().then(() => this.scheduleUnresolved());
  }

  /** Recounts 300 ms after the last request. */
  scheduleUnresolved(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.renderUnresolved();
    }, RECOUNT_DELAY);
  }

  renderUnresolved(): void {
    const n = this.host.enabled() ? this.host.count?.(this.ignored.set) ?? this.host.entries(this.ignored.set).length : 0;
    this.counter.hidden = n === 0;
    this.counter.textContent = n ? `⚠ ${n}` : '';
    this.counter.title = n ? counterTitle(n) : '';
    this.counter.setAttribute('aria-label', this.counter.title);
    if (this.dialogList) this.fillDialog(this.dialogList);
  }

  async showDialog(): Promise<void> {
    await this.ignored.load();
    const body = this.doc.createElement('div');
    body.className = 'broken-links';
    this.dialogList = body;
    this.fillDialog(body);
    try {
      await this.host.modal({ title: pairText('失效链接', 'Broken links'), body, className: 'modal-wide broken-links-dialog' });
    } finally {
      if (this.dialogList === body) this.dialogList = null;
    }
  }

  private fillDialog(body: HTMLElement): void {
    const doc = this.doc;
    const entries = this.host.entries(this.ignored.set);
    if (!entries.length) {
      const empty = doc.createElement('p');
      empty.className = 'broken-links-empty';
      empty.textContent = pairText('没有失效链接。', 'No broken links.');
      body.replaceChildren(empty);
      return;
    }
    const hint = doc.createElement('p');
    hint.className = 'broken-links-hint';
    hint.textContent = pairText(
      '这些链接当前解析不到目标。可能是笔记被删、被改名，或者链接本身写错了。点引用的笔记可以直接跳过去改。',
      'These links do not resolve. The note may have been deleted or renamed, or the link may be a typo. Click a note to jump there and fix it.',
    );
    body.replaceChildren(hint, ...entries.map((entry) => this.entryRow(entry)));
  }

  private entryRow(entry: BrokenLinkEntry): HTMLElement {
    const doc = this.doc;
    const row = doc.createElement('div');
    row.className = 'broken-link-row';
    row.dataset.target = entry.target;
    const head = doc.createElement('div');
    head.className = 'broken-link-head';
    const target = doc.createElement('span');
    target.className = 'broken-link-target';
    target.textContent = `[[${entry.target}]]`;
    const count = doc.createElement('span');
    count.className = 'broken-link-count';
    const n = entry.sources.length;
    count.textContent = pairText(`${n} 篇笔记引用`, `${n} note(s) reference it`);
    const ignore = doc.createElement('button');
    ignore.type = 'button';
    ignore.className = 'broken-link-ignore';
    ignore.textContent = pairText('忽略', 'Ignore');
    ignore.title = pairText('不再提示这个目标', 'Stop reporting this target');
    ignore.addEventListener('click', async () => {
      ignore.disabled = true;
      try {
        await this.ignored.add(entry.target);
      } finally {
        this.renderUnresolved();
      }
    });
    head.append(target, count, ignore);
    const sources = doc.createElement('div');
    sources.className = 'broken-link-sources';
    for (const source of entry.sources.slice(0, MAX_SOURCES)) {
      const link = doc.createElement('button');
      link.type = 'button';
      link.className = 'broken-link-source';
      link.textContent = source.path;
      link.title = source.path;
      link.addEventListener('click', () => this.host.open(source.path));
      sources.append(link);
    }
    const rest = n - MAX_SOURCES;
    if (rest > 0) {
      const more = doc.createElement('span');
      more.className = 'broken-link-more';
      more.textContent = pairText(`还有 ${rest} 篇…`, `${rest} more…`);
      sources.append(more);
    }
    row.append(head, sources);
    return row;
  }
}
