// The recorder in the interface: the diagnostics commands, the status-bar recording
// button with its countdown and menu, the export toast and the start-up card.
import { Folder } from 'lucide';
import { pairText, uiText } from '../i18n/texts';
import { icon, registerIcons } from '../ui/icons';
import type { MenuAnchor, MenuItem } from '../ui/menu';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import {
  captureNowAndExport,
  diagnosticsRecorder,
  exportDiagnostics,
  openDiagnosticsFolder,
  perfRecordingActive,
  startPerfRecording,
  stopPerfRecording,
} from './diagnostics';
import type { StartupStats } from './startup-stats';

import './diagnostics.css';

registerIcons({ 'folder-closed': Folder });

export const RECORD_SECONDS = 60;
const COUNTDOWN_MS = 500;

export interface DiagnosticsUiHost {
  document: Document;
  statusBar: () => HTMLElement | null;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  openMenu(items: MenuItem[], anchor: MenuAnchor): void;
  nativeShell: boolean;
  stats: StartupStats;
}

export class DiagnosticsUi {
  private button: HTMLButtonElement | null = null;
  private countdown: HTMLSpanElement | null = null;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly host: DiagnosticsUiHost) {}

  /** `app.diagnostics.capture`: exports without asking, then shows the saved path. */
  async capture(): Promise<string | null> {
    const path = await captureNowAndExport(pairText('用户保存现场', 'User snapshot'));
    if (path) this.exported(path);
    return path;
  }

  private exported(path: string): void {
    const doc = this.host.document;
    const body = doc.createElement('div');
    body.append(doc.createTextNode(uiText('diag.exported', 'Diagnostics exported.')), doc.createElement('br'), doc.createTextNode(path));
    this.host.toast(body, { kind: 'success', timeout: 8000 });
  }

  /** `app.diagnostics.record`: starts a 60 s recording, or stops the one that runs. */
  toggleRecording(): void {
    if (perfRecordingActive()) {
      this.finishRecording();
      return;
    }
    if (!startPerfRecording(RECORD_SECONDS)) {
      this.host.toast(pairText('已在记录中', 'Already recording'), { kind: 'info' });
      return;
    }
    this.showButton();
  }

  private finishRecording(): void {
    stopPerfRecording();
    this.hideButton();
    this.host.toast(pairText('诊断记录已保存', 'Diagnostics recording saved'), {
      kind: 'success',
      timeout: 9000,
      action: {
        label: pairText('导出报告', 'Export report'),
        run: () =>
          void exportDiagnostics(false, pairText('复现记录', 'Reproduction recording')).then((path) => {
            if (path) this.exported(path);
          }),
      },
    });
  }

  private ensureButton(): HTMLButtonElement | null {
    if (this.button) return this.button;
    const bar = this.host.statusBar();
    if (!bar) return null;
    const doc = this.host.document;
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'status-button status-diag';
    button.title = pairText('诊断', 'Diagnostics');
    button.hidden = true;
    const countdown = doc.createElement('span');
    countdown.className = 'status-diag-countdown';
    const folder = doc.createElement('span');
    folder.className = 'status-diag-folder';
    folder.title = pairText('打开日志文件夹', 'Open log folder');
    folder.append(icon('folder-closed', 13));
    folder.hidden = !this.host.nativeShell;
    folder.addEventListener('click', (event) => {
      event.stopPropagation();
      void openDiagnosticsFolder();
    });
    button.append(countdown, folder);
    button.addEventListener('click', () => this.host.openMenu(this.menuItems(), button));
    bar.prepend(button);
    this.button = button;
    this.countdown = countdown;
    return button;
  }

  menuItems(): MenuItem[] {
    const items: MenuItem[] = [{ label: pairText('保存现场', 'Save snapshot'), run: () => void this.capture() }];
    items.push(
      perfRecordingActive()
        ? { label: pairText('停止记录', 'Stop recording'), run: () => this.finishRecording() }
        : { label: pairText('记录 60 秒', 'Record 60 seconds'), run: () => this.toggleRecording() },
    );
    if (this.host.nativeShell) items.push({ label: pairText('打开日志文件夹', 'Open log folder'), run: () => void openDiagnosticsFolder() });
    return items;
  }

  private showButton(): void {
    const button = this.ensureButton();
    if (!button) return;
    button.hidden = false;
    button.title = pairText('诊断记录中，点击提前停止', 'Recording diagnostics — click to stop early');
    const tick = () => {
      const recorder = diagnosticsRecorder();
      if (!perfRecordingActive()) {
        // The recording ended by itself.
        this.finishRecording();
        return;
      }
      const left = Math.ceil((recorder?.perfRecordingRemaining() ?? 0) / 1000);
      if (this.countdown) this.countdown.textContent = `⏺ ${left}s`;
    };
    tick();
    clearInterval(this.timer);
    this.timer = setInterval(tick, COUNTDOWN_MS);
  }

  private hideButton(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    if (this.button) {
      this.button.hidden = true;
      this.button.title = pairText('诊断', 'Diagnostics');
    }
  }

  get recordingButton(): HTMLButtonElement | null {
    return this.button;
  }

  /** `app.startupStats`: the start-up card, or the not-ready notice. */
  showStartupStats(): void {
    const stats = this.host.stats;
    if (!stats.ready) {
      this.host.toast(pairText('编辑器还没就绪，暂时没有启动数据。', "The editor isn't ready yet; no startup data available."), { kind: 'info' });
      return;
    }
    const doc = this.host.document;
    const card = doc.createElement('div');
    card.className = 'startup-card';
    for (const row of stats.cardRows()) {
      const line = doc.createElement('div');
      line.className = 'startup-row';
      const label = doc.createElement('span');
      label.className = 'startup-label';
      label.textContent = row.label;
      const value = doc.createElement('span');
      value.className = 'startup-value';
      value.textContent = row.value;
      line.append(label, value);
      card.append(line);
    }
    this.host.toast(card, { kind: 'info', timeout: 5200, className: 'toast-startup' });
  }
}
