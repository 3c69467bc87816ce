// Start-up statistics: process start, page start, ready, index time, the stages of the
// start-up steps and the long tasks of the first 20 s; their summary for the usage report
// and the start-up card.
import { pairText } from '../i18n/texts';
import { formatDuration } from './mask';

export const SLOW_STARTUP_MS = 1500;
export const OUTLIER_MS = 120_000;
const STAGE_MIN_MS = 5;
const CARD_STAGE_MIN_MS = 30;
const EARLY_TASK_WINDOW_MS = 20_000;

export const STAGE_LABELS: Readonly<Record<string, readonly [string, string]>> = {
  plugins: ['插件加载', 'Plugins'],
  favorites: ['收藏读取', 'Favorites'],
  layout: ['界面装配', 'Layout'],
  workspaces: ['工作区恢复', 'Workspaces'],
  workspaceSwitch: ['切工作区', 'Switch workspace'],
  session: ['会话恢复', 'Session restore'],
  'session.kv': ['会话读取', 'Session storage'],
  'session.folders': ['文件夹恢复', 'Folders'],
  'session.list': ['标签上屏', 'Tabs painted'],
  'session.loop': ['逐个恢复标签', 'Restore tabs'],
  'session.read': ['读活动文档', 'Read active doc'],
  'session.readDoc': ['读盘', 'Disk read'],
  'session.stat': ['文件 stat', 'File stat'],
  'index.load': ['索引读取', 'Index load'],
  'index.restore': ['索引恢复', 'Index restore'],
  docOpen: ['文档打开', 'Document open'],
  searchIndex: ['搜索索引恢复', 'Search index'],
  linkGraph: ['链接图重建', 'Link graph'],
};

export interface StartupSummary {
  totalMs?: number;
  processMs?: number;
  bootMs?: number;
  indexMs?: number;
  notes?: number;
  slow: boolean;
  outlier: boolean;
}

export interface StartupCardRow {
  label: string;
  value: string;
}

const known = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value);

export class StartupStats {
  /** Navigation start of the page, ms since 1970. */
  pageStart: number;
  processStart: number | null = null;
  readyAt: number | null = null;
  indexMs: number | null = null;
  notes: number | null = null;
  reparsed: number | null = null;
  readonly stages = new Map<string, number>();
  readonly tasks: { start: number; ms: number }[] = [];

  constructor(pageStart: number) {
    this.pageStart = pageStart;
  }

  /** A non-positive or missing value counts as unknown. */
  setProcessStart(ms: unknown): void {
    this.processStart = typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : null;
  }

  markReady(at: number): void {
    if (this.readyAt === null) this.readyAt = at;
  }

  get ready(): boolean {
    return this.readyAt !== null;
  }

  recordIndex(ms: number, notes: number, reparsed?: number): void {
    if (known(ms) && ms >= 0) this.indexMs = ms;
    if (known(notes) && notes >= 0) this.notes = notes;
    if (known(reparsed) && reparsed >= 0) this.reparsed = reparsed;
  }

  /** Kept from 5 ms; the largest value per stage wins. */
  recordStage(name: string, ms: number): void {
    if (!known(ms) || ms < STAGE_MIN_MS) return;
    this.stages.set(name, Math.max(ms, this.stages.get(name) ?? 0));
  }

  /** A main-thread task; only those starting within the first 20 s are kept. */
  recordTask(start: number, ms: number): void {
    if (start - this.pageStart <= EARLY_TASK_WINDOW_MS) this.tasks.push({ start, ms });
  }

  private times(): { boot: number | null; process: number | null; total: number | null } {
    const boot = this.readyAt === null ? null : Math.max(0, this.readyAt - this.pageStart);
    const process = this.processStart !== null && this.pageStart - this.processStart > 0 ? this.pageStart - this.processStart : null;
    const total = boot === null ? null : process !== null ? process + boot : boot;
    return { boot, process, total };
  }

  isSlow(): boolean {
    const { total } = this.times();
    return (total !== null && total >= SLOW_STARTUP_MS) || (this.indexMs !== null && this.indexMs >= SLOW_STARTUP_MS);
  }

  /** The usage report's summary: rounded, at least 0, unknown values left out. */
  summary(): StartupSummary {
    const { boot, process, total } = this.times();
    const out: StartupSummary = { slow: this.isSlow(), outlier: (total ?? 0) >= OUTLIER_MS || (boot ?? 0) >= OUTLIER_MS };
    const put = (key: 'totalMs' | 'processMs' | 'bootMs' | 'indexMs' | 'notes', value: number | null) => {
      if (value !== null) out[key] = Math.max(0, Math.round(value));
    };
    put('totalMs', total);
    put('processMs', process);
    put('bootMs', boot);
    put('indexMs', this.indexMs);
    put('notes', this.notes);
    return out;
  }

  /** The rows of the start-up card. */
  cardRows(): StartupCardRow[] {
    const { boot, process, total } = this.times();
    const slow = this.isSlow();
    const rows: StartupCardRow[] = [{ label: pairText('启动', 'Startup'), value: formatDuration(total) }];
    const index = () => {
      if (this.indexMs !== null) rows.push({ label: pairText('索引', 'Index'), value: formatDuration(this.indexMs) });
    };
    if (slow) {
      if (process !== null) rows.push({ label: pairText('进程 → 页面', 'Launch → page'), value: formatDuration(process) });
      rows.push({ label: pairText('页面 → 可交互', 'Page → ready'), value: formatDuration(boot) });
    }
    index();
    const stages = [...this.stages.entries()]
      .filter(([, ms]) => ms >= CARD_STAGE_MIN_MS)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 6);
    for (const [name, ms] of stages) {
      const label = STAGE_LABELS[name];
      rows.push({ label: label ? pairText(label[0], label[1]) : name, value: formatDuration(ms) });
    }
    if (slow && this.tasks.length) {
      const longest = [...this.tasks].sort((a, b) => b.ms - a.ms).slice(0, 3);
      rows.push({
        label: pairText('主线程长任务', 'Long tasks'),
        value: longest.map((task) => `${((task.start - this.pageStart) / 1000).toFixed(1)}s +${Math.round(task.ms)}ms`).join(' · '),
      });
    }
    if (this.indexMs !== null && this.reparsed !== null) {
      rows.push({
        label: pairText('重新解析', 'Re-parsed'),
        value: this.reparsed === 0 ? pairText('0 篇（索引已命中）', '0 (index reused)') : pairText(`${this.reparsed} 篇`, `${this.reparsed} notes`),
      });
    }
    rows.push({
      label: pairText('笔记', 'Notes'),
      value: this.notes !== null && this.indexMs !== null ? pairText(`${this.notes} 篇`, `${this.notes} notes`) : pairText('进行中', 'in progress'),
    });
    return rows;
  }
}

let stats: StartupStats | null = null;

/** This page's statistics; the page start is its navigation start. */
export function startupStats(): StartupStats {
  stats ??= new StartupStats(typeof performance !== 'undefined' && performance.timeOrigin ? performance.timeOrigin : Date.now());
  return stats;
}

/** The start-up steps report their durations here. */
export function recordStartupStage(name: string, ms: number): void {
  startupStats().recordStage(name, ms);
}

export function recordIndexLoad(ms: number, notes: number, reparsed?: number): void {
  startupStats().recordIndex(ms, notes, reparsed);
}

export function markStartupReady(): void {
  startupStats().markReady(Date.now());
}
