// The feedback form (`help.feedback`): kind, message, contact, up to two screenshots and,
// unless unticked, a compact diagnostics report; its draft survives until it is sent.
// A second tab lists the messages this device sent.
import { pairText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import {
  canvasCodec,
  compactDiagnostics,
  compressScreenshot,
  DRAFT_KEY,
  FEEDBACK_KINDS,
  localTicketTime,
  MAX_SCREENSHOTS,
  readContact,
  readDraft,
  sendFeedback,
  writeContact,
  writeDraft,
  type Answer,
  type EncodedImage,
  type FeedbackKind,
  type ImageCodec,
} from './feedback-core';
import type { Identity } from './report';
import './feedback.css';
import { el } from '../ui/dom';

const DRAFT_DELAY_MS = 400;
const KIND_LABELS: Record<FeedbackKind, readonly [string, string]> = { bug: ['问题反馈', 'Problem'], idea: ['功能建议', 'Idea'], other: ['其他', 'Other'] };
const t = (pair: readonly [string, string]) => pairText(pair[0], pair[1]);

export interface FeedbackHost {
  document: Document;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  modal<T>(options: ModalOptions<T>, doc?: Document): Promise<T | undefined>;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  identity(): Identity;
  online(): boolean;
  post(path: string, body: unknown): Promise<Answer>;
  get(path: string): Promise<Answer>;
  signIn(): Promise<{ signed_in: boolean; user?: { sub?: string; email?: string } } | null>;
  dump(): Record<string, unknown> | null;
  nativeLogs(): Promise<{ perf: string; crash: string }>;
  sessionId(): string;
  setTracePaused(paused: boolean): void;
  chooseImages(): Promise<File[]>;
  codec?(file: Blob): Promise<ImageCodec>;
  wait?(ms: number): Promise<void>;
}

/** The form and its state; `open` shows it in a dialog. */
export class FeedbackForm {
  readonly root: HTMLElement;
  readonly content: HTMLTextAreaElement;
  readonly contact: HTMLInputElement;
  readonly diag: HTMLInputElement;
  readonly status: HTMLElement;
  readonly send: HTMLButtonElement;
  readonly previews: HTMLElement;
  readonly images: EncodedImage[] = [];
  kind: FeedbackKind;
  sentId: string | null | undefined = undefined;
  private readonly chips = new Map<FeedbackKind, HTMLButtonElement>();
  private draftTimer: ReturnType<typeof setTimeout> | undefined;
  private sending = false;
  close: () => void = () => {};

  constructor(private readonly host: FeedbackHost) {
    const doc = host.document;
    const draft = readDraft(host.storage);
    this.kind = draft.kind;
    this.root = el(doc, 'form', 'feedback-form');
    const chips = el(doc, 'div', 'feedback-chips');
    for (const kind of FEEDBACK_KINDS) {
      const chip = el(doc, 'button', 'feedback-chip', t(KIND_LABELS[kind]));
      chip.type = 'button';
      chip.addEventListener('click', () => {
        this.setKind(kind);
        this.scheduleDraft();
      });
      this.chips.set(kind, chip);
      chips.append(chip);
    }
    this.content = el(doc, 'textarea', 'feedback-content');
    this.content.rows = 5;
    this.content.required = true;
    this.content.placeholder = pairText('发生了什么？如果方便，附上复现步骤。', 'What happened? Steps to reproduce help.');
    this.content.value = draft.content;
    this.contact = el(doc, 'input', 'feedback-contact');
    this.contact.type = 'text';
    this.contact.spellcheck = false;
    this.contact.autocomplete = 'off';
    this.contact.placeholder = pairText('邮箱（推荐，可收到回复）或微信', 'Email (so we can reply) or WeChat');
    this.contact.value = draft.contact || readContact(host.storage);
    this.contact.addEventListener('blur', () => writeContact(host.storage, this.contact.value));
    const add = el(doc, 'button', 'feedback-add', pairText('添加截图', 'Add screenshot'));
    add.type = 'button';
    add.addEventListener('click', async () => this.addImages(await host.chooseImages()));
    const hint = el(doc, 'span', 'feedback-hint', pairText('或直接粘贴（最多 2 张）', 'or paste (up to 2)'));
    this.previews = el(doc, 'div', 'feedback-previews');
    const diagLabel = el(doc, 'label', 'feedback-diag-label');
    this.diag = el(doc, 'input', 'feedback-diag');
    this.diag.type = 'checkbox';
    this.diag.checked = draft.diag;
    diagLabel.append(this.diag, doc.createTextNode(` ${pairText('附上诊断信息（错误、操作轨迹与使用统计，不含笔记内容）', 'Attach diagnostics (errors, interaction trace and usage stats; no note content)')}`));
    this.status = el(doc, 'p', 'feedback-status');
    this.status.setAttribute('aria-live', 'polite');
    this.send = el(doc, 'button', 'modal-button is-primary feedback-send', pairText('提交', 'Send'));
    this.send.type = 'submit';
    const shots = el(doc, 'div', 'feedback-shots');
    shots.append(add, hint);
    this.root.append(chips, this.content, this.contact, shots, this.previews, diagLabel, this.status, this.send);
    this.setKind(this.kind);
    if (draft.content || draft.contact) this.status.textContent = pairText('已恢复上次未提交的草稿', 'Restored your unsent draft');
    this.root.addEventListener('input', () => this.scheduleDraft());
    this.diag.addEventListener('change', () => this.scheduleDraft());
    this.root.addEventListener('submit', (event) => {
      event.preventDefault();
      void this.submit();
    });
    this.root.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        void this.submit();
      }
    });
    this.root.addEventListener('paste', (event) => {
      const files = Array.from(event.clipboardData?.files ?? []).filter((f) => f.type.startsWith('image/'));
      if (!files.length) return;
      event.preventDefault();
      void this.addImages(files);
    });
    void host.signIn().then((status) => {
      if (!this.contact.value && status?.signed_in && status.user?.email) this.contact.value = status.user.email;
    }).catch(() => {});
  }

  private setKind(kind: FeedbackKind): void {
    this.kind = kind;
    for (const [k, chip] of this.chips) {
      chip.classList.toggle('is-active', k === kind);
      chip.setAttribute('aria-pressed', String(k === kind));
    }
  }

  private scheduleDraft(): void {
    clearTimeout(this.draftTimer);
    this.draftTimer = setTimeout(() => this.saveDraft(), DRAFT_DELAY_MS);
  }

  saveDraft(): void {
    clearTimeout(this.draftTimer);
    writeDraft(this.host.storage, { kind: this.kind, content: this.content.value, contact: this.contact.value, diag: this.diag.checked });
  }

  async addImages(files: Blob[]): Promise<void> {
    for (const file of files) {
      if (this.images.length >= MAX_SCREENSHOTS) {
        this.status.textContent = pairText('最多 2 张截图', 'Up to 2 screenshots');
        return;
      }
      this.status.textContent = pairText('正在压缩截图…', 'Compressing screenshot…');
      let image: EncodedImage | null = null;
      try {
        const codec = await (this.host.codec ?? ((blob: Blob) => canvasCodec(blob, this.host.document)))(file);
        image = await compressScreenshot(codec);
      } catch {
        image = null;
      }
      if (!image) {
        this.status.textContent = pairText('这张图处理失败，换一张试试', 'Could not process that image');
        continue;
      }
      if (this.images.length >= MAX_SCREENSHOTS) {
        this.status.textContent = pairText('最多 2 张截图', 'Up to 2 screenshots');
        return;
      }
      this.images.push(image);
      this.status.textContent = '';
      this.drawPreviews();
    }
  }

  private drawPreviews(): void {
    const doc = this.host.document;
    this.previews.replaceChildren();
    this.images.forEach((image, index) => {
      const box = el(doc, 'div', 'feedback-preview');
      const img = el(doc, 'img');
      img.src = `data:image/jpeg;base64,${image.data}`;
      img.alt = '';
      const remove = el(doc, 'button', 'feedback-preview-remove', '×');
      remove.type = 'button';
      remove.title = pairText('移除截图', 'Remove screenshot');
      remove.setAttribute('aria-label', remove.title);
      remove.addEventListener('click', () => {
        this.images.splice(index, 1);
        this.drawPreviews();
      });
      box.append(img, remove);
      this.previews.append(box);
    });
  }

  async submit(): Promise<void> {
    if (this.sending) return;
    const content = this.content.value.trim();
    if (!content) {
      this.status.textContent = pairText('请先写点内容', 'Please write something first');
      this.content.focus();
      return;
    }
    if (!this.host.online()) {
      this.status.textContent = pairText('当前离线，联网后再试', 'You are offline. Try again when connected.');
      return;
    }
    this.sending = true;
    this.send.disabled = true;
    this.send.textContent = pairText('提交中…', 'Sending…');
    try {
      const message = await this.message(content);
      const outcome = await sendFeedback(() => this.host.post('/v1/feedback', message), this.host.wait ?? ((ms) => new Promise((r) => setTimeout(r, ms))));
      if (outcome.ok) {
        this.sentId = outcome.id;
        try {
          this.host.storage?.removeItem(DRAFT_KEY);
        } catch {
          // ignored
        }
        clearTimeout(this.draftTimer);
        writeContact(this.host.storage, this.contact.value);
        this.close();
        return;
      }
      this.status.textContent = outcome.message;
    } finally {
      this.sending = false;
      this.send.disabled = false;
      this.send.textContent = pairText('提交', 'Send');
    }
  }

  private async message(content: string): Promise<Record<string, unknown>> {
    const identity = this.host.identity();
    const contact = this.contact.value.trim();
    let diagnostics: string | null = null;
    if (this.diag.checked) {
      const logs = await this.host.nativeLogs().catch(() => ({ perf: '', crash: '' }));
      diagnostics = compactDiagnostics(this.host.dump(), logs.perf, logs.crash);
    }
    const signIn = await this.host.signIn().catch(() => null);
    return {
      kind: this.kind,
      content,
      ...(contact ? { contact } : {}),
      appVersion: this.appVersion,
      deviceId: identity.deviceId,
      platform: identity.platform,
      language: identity.language,
      screen: identity.screen,
      ...(signIn?.signed_in && signIn.user?.sub ? { dilmoId: signIn.user.sub } : {}),
      ...(signIn?.signed_in && signIn.user?.email ? { dilmoEmail: signIn.user.email } : {}),
      sessionId: this.host.sessionId(),
      ...(diagnostics ? { diagnostics } : {}),
      ...(this.images.length ? { images: this.images.map(({ mime, data, width, height }) => ({ mime, data, width, height })) } : {}),
    };
  }

  appVersion = '';
}

/** The "My feedback" tab: the list of messages this device sent. */
export class FeedbackList {
  readonly root: HTMLElement;
  private readonly body: HTMLElement;
  private readonly refresh: HTMLButtonElement;
  private loading = false;
  loaded = false;

  constructor(private readonly host: FeedbackHost) {
    const doc = host.document;
    this.root = el(doc, 'div', 'feedback-list');
    this.refresh = el(doc, 'button', 'modal-button feedback-refresh', pairText('刷新', 'Refresh'));
    this.refresh.type = 'button';
    this.refresh.addEventListener('click', () => void this.load());
    this.body = el(doc, 'div', 'feedback-list-body');
    this.root.append(this.refresh, this.body);
  }

  async load(): Promise<void> {
    if (this.loading) return;
    this.loading = true;
    this.loaded = true;
    this.refresh.disabled = true;
    const doc = this.host.document;
    this.body.replaceChildren(el(doc, 'p', 'feedback-list-status', pairText('加载中…', 'Loading…')));
    try {
      const answer = await this.host.get(`/v1/feedback/mine?device=${encodeURIComponent(this.host.identity().deviceId)}`);
      if (!answer.ok) throw new Error(String(answer.status));
      const data = (await answer.json()) as { items?: unknown };
      const items = Array.isArray(data?.items) ? (data.items as Record<string, unknown>[]) : [];
      this.draw(items);
    } catch {
      this.body.replaceChildren(el(doc, 'p', 'feedback-list-status', pairText('加载失败，稍后再试', 'Could not load. Try again later.')));
    } finally {
      this.loading = false;
      this.refresh.disabled = false;
    }
  }

  private draw(items: Record<string, unknown>[]): void {
    const doc = this.host.document;
    if (!items.length) {
      this.body.replaceChildren(el(doc, 'p', 'feedback-list-status', pairText('还没有提交过反馈。', "You haven't sent any feedback yet.")));
      return;
    }
    this.body.replaceChildren(el(doc, 'p', 'feedback-list-count', pairText(`共 ${items.length} 条`, `${items.length} item(s)`)));
    for (const item of items) {
      const kind = FEEDBACK_KINDS.includes(item.kind as FeedbackKind) ? (item.kind as FeedbackKind) : 'other';
      const status = item.status === 'done' ? 'done' : item.status === 'triaged' ? 'triaged' : 'open';
      const statusText = status === 'done' ? pairText('已解决', 'Resolved') : status === 'triaged' ? pairText('处理中', 'In progress') : pairText('待处理', 'Open');
      const card = el(doc, 'div', 'feedback-ticket');
      const head = el(doc, 'div', 'feedback-ticket-head');
      head.append(
        el(doc, 'span', 'feedback-ticket-kind', t(KIND_LABELS[kind])),
        el(doc, 'span', `feedback-ticket-status is-${status}`, statusText),
        el(doc, 'span', 'feedback-ticket-time', localTicketTime(String(item.created_at ?? ''))),
      );
      card.append(head, el(doc, 'p', 'feedback-ticket-content', String(item.content ?? '')));
      const resolution = typeof item.resolution === 'string' ? item.resolution.trim() : '';
      if (resolution) card.append(el(doc, 'p', 'feedback-ticket-resolution', `${pairText('处理意见', 'Resolution')}: ${resolution}`));
      this.body.append(card);
    }
  }
}

/** Keeps the dialog at least 8 px inside the window while its header is dragged. */
function makeDraggable(dialog: HTMLElement, header: HTMLElement, doc: Document): void {
  const grip = el(doc, 'span', 'feedback-grip', '⠿');
  grip.title = pairText('拖动窗口', 'Drag window');
  header.prepend(grip);
  header.addEventListener('pointerdown', (event) => {
    const target = event.target as Element | null;
    if (event.button !== 0 || target?.closest('button, input, textarea, select, a, [role="tab"]')) return;
    const rect = dialog.getBoundingClientRect();
    const dx = event.clientX - rect.left;
    const dy = event.clientY - rect.top;
    const win = doc.defaultView!;
    const move = (e: PointerEvent) => {
      const left = Math.min(Math.max(8, e.clientX - dx), win.innerWidth - rect.width - 8);
      const top = Math.min(Math.max(8, e.clientY - dy), win.innerHeight - rect.height - 8);
      dialog.style.position = 'fixed';
      dialog.style.margin = '0';
      dialog.style.left = `${left}px`;
      dialog.style.top = `${top}px`;
    };
    const up = () => {
      win.removeEventListener('pointermove', move);
      win.removeEventListener('pointerup', up);
    };
    win.addEventListener('pointermove', move);
    win.addEventListener('pointerup', up);
  });
}

/** Opens the feedback dialog; resolves once it closed (after the sent toast). */
export async function openFeedback(host: FeedbackHost, options: { version: string }): Promise<void> {
  const doc = host.document;
  const form = new FeedbackForm(host);
  form.appVersion = options.version;
  const list = new FeedbackList(host);
  list.root.hidden = true;
  const tabs = el(doc, 'div', 'feedback-tabs');
  tabs.setAttribute('role', 'tablist');
  const tab = (label: string, selected: boolean) => {
    const button = el(doc, 'button', 'feedback-tab', label);
    button.type = 'button';
    button.setAttribute('role', 'tab');
    button.setAttribute('aria-selected', String(selected));
    return button;
  };
  const sendTab = tab(pairText('提交反馈', 'Send feedback'), true);
  const mineTab = tab(pairText('我的反馈', 'My feedback'), false);
  const select = (mine: boolean) => {
    sendTab.setAttribute('aria-selected', String(!mine));
    mineTab.setAttribute('aria-selected', String(mine));
    form.root.hidden = mine;
    list.root.hidden = !mine;
    if (mine && !list.loaded) void list.load();
  };
  sendTab.addEventListener('click', () => select(false));
  mineTab.addEventListener('click', () => select(true));
  tabs.append(sendTab, mineTab);
  const body = el(doc, 'div', 'feedback-body');
  body.append(form.root, list.root);
  host.setTracePaused(true);
  try {
    await host.modal<void>(
      {
        title: pairText('反馈问题', 'Send feedback'),
        body,
        className: 'modal-feedback',
        headerExtra: tabs,
        onOpen: (dialog, close) => {
          form.close = () => close(undefined);
          const header = dialog.querySelector<HTMLElement>('.modal-header');
          if (header) makeDraggable(dialog, header, doc);
          form.content.focus();
        },
      },
      doc,
    );
  } finally {
    host.setTracePaused(false);
    form.previews.replaceChildren();
  }
  if (form.sentId !== undefined) {
    host.toast(form.sentId ? pairText(`已收到，谢谢！反馈编号 #${form.sentId}`, `Received. Thank you! Ticket #${form.sentId}`) : pairText('已收到，谢谢！', 'Received. Thank you!'), { kind: 'success' });
  } else {
    form.saveDraft();
  }
}
