// The capture destination rows in each interface language: the labels, buttons and notices
// read as the capture settings give them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { prefsTestHost } from './test-host';

type Language = 'zh' | 'en';

async function captureTabIn(language: Language) {
  localStorage.setItem('velk.language', language);
  vi.resetModules();
  return (await import('./tab-capture')).buildCaptureTab;
}

afterEach(() => {
  localStorage.removeItem('velk.language');
  vi.resetModules();
  document.body.replaceChildren();
});

const TEXTS: Record<Language, { captureTo: string; choose: string; change: string; create: string; createApple: string; failed: string; current: string }> = {
  zh: {
    captureTo: '收集到',
    choose: '选择位置',
    change: '更改位置',
    create: '在系统「文档」文件夹中创建',
    createApple: '在系统「文稿」文件夹中创建',
    failed: '创建失败，请手动选择一个文件夹。',
    current: '（当前默认工作区）',
  },
  en: {
    captureTo: 'Capture to',
    choose: 'Choose',
    change: 'Change',
    create: 'Create Velk in the system Documents folder',
    createApple: 'Create Velk in the system Documents folder',
    failed: "Couldn't create it — choose a folder instead.",
    current: ' (current default workspace)',
  },
};

describe.each(['zh', 'en'] as const)('capture destination texts in %s', (language) => {
  const texts = TEXTS[language];

  it('offers Choose and the folder creation while no destination is set, and says when creation failed', async () => {
    const buildCaptureTab = await captureTabIn(language);
    const host = prefsTestHost({ chooseCaptureDestination: vi.fn(), createCaptureDestination: vi.fn(async () => false) });
    const section = buildCaptureTab(host);
    document.body.append(section);
    const choose = section.querySelector<HTMLButtonElement>('.pref-capture-choose')!;
    expect(choose.textContent).toBe(texts.choose);
    expect(choose.closest('.pref-row')!.querySelector('.pref-label-text')!.textContent).toBe(texts.captureTo);
    const create = section.querySelector<HTMLButtonElement>('.pref-capture-create')!;
    expect(create.textContent).toBe(texts.create);
    create.click();
    const failed = section.querySelector<HTMLElement>('.pref-capture-create-failed')!;
    await vi.waitFor(() => expect(failed.hidden).toBe(false));
    expect(failed.textContent).toBe(texts.failed);
  });

  it('names the documents folder as the platform does', async () => {
    const buildCaptureTab = await captureTabIn(language);
    const host = prefsTestHost({ createCaptureDestination: vi.fn(async () => true) });
    host.platform = { ...host.platform, apple: true };
    expect(buildCaptureTab(host).querySelector('.pref-capture-create')!.textContent).toBe(texts.createApple);
  });

  it('offers Change beside the destination once one is set', async () => {
    const buildCaptureTab = await captureTabIn(language);
    const host = prefsTestHost({ chooseCaptureDestination: vi.fn(), createCaptureDestination: vi.fn(async () => true) });
    Object.assign(host.prefs, { inboxWorkspaceId: 'w1', inboxWorkspaceRef: '/home/u/Notes', inboxWorkspaceKind: 'desktop' });
    const section = buildCaptureTab(host);
    const row = section.querySelector<HTMLButtonElement>('.pref-capture-choose')!.closest('.pref-row')!;
    expect(row.querySelector('.pref-status')!.textContent).toBe(`/home/u/Notes${texts.current}`);
    expect(row.querySelector('.pref-capture-choose')!.textContent).toBe(texts.change);
    expect(section.querySelector('.pref-capture-create')).toBeNull();
  });
});
