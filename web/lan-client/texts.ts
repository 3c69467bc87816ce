// Every text the LAN client shows, in both languages.
import type { TextPair } from '../i18n/texts';

export const LAN_TEXTS = {
  authExpired: { zh: '连接已失效，请重新扫码', en: 'The connection has expired. Scan the code again.' },
  editedElsewhere: { zh: '另一台设备正在编辑这篇笔记', en: 'Another device is editing this note.' },
  conflictSaved: { zh: '主机已修改这篇笔记，已保存为冲突副本：', en: 'The host changed this note; your text was saved as a conflict copy: ' },
  hostLocked: { zh: '主机已锁定，请在主机上解锁', en: 'The host is locked. Unlock it on the host.' },
  readOnlyDevice: { zh: '该设备是只读权限', en: 'This device may only read.' },
  noUpload: { zh: '远程模式暂不支持上传附件', en: 'Attachments cannot be uploaded in remote mode yet.' },
  noNewFolder: { zh: '远程模式暂不支持新建文件夹', en: 'Folders cannot be created in remote mode yet.' },
  noRename: { zh: '远程模式暂不支持重命名', en: 'Renaming is not available in remote mode yet.' },
  noRemove: { zh: '远程模式暂不支持删除', en: 'Deleting is not available in remote mode yet.' },
  requestFailed: { zh: '请求失败 ({status})', en: 'Request failed ({status})' },
  readFailed: { zh: '无法读取文件 ({status})', en: 'Cannot read the file ({status})' },
  saveFailed: { zh: '保存失败 ({status})', en: 'Save failed ({status})' },
  lockFailed: { zh: '无法取得编辑锁 ({status})', en: 'Cannot take the edit lock ({status})' },
  rootName: { zh: '共享库', en: 'Shared vault' },
  connectedWrite: {
    zh: '已连接局域网共享（可编辑）。远程模式暂不建立全库搜索索引。',
    en: 'Connected to LAN share (editable). Full-vault search is not indexed in remote mode.',
  },
  connectedRead: {
    zh: '已连接局域网共享（只读）。远程模式暂不建立全库搜索索引。',
    en: 'Connected to LAN share (read-only). Full-vault search is not indexed in remote mode.',
  },
  onlySharedFolder: {
    zh: '局域网共享模式下只能访问主机共享的文件夹；请在主机上停止共享，切换工作区后重新开启。',
    en: 'In LAN share mode you can only browse the folder shared by the host. Stop sharing on the host, switch workspaces, then start it again.',
  },
  readOnlyDeviceLabel: { zh: '只读 · 该设备只能阅读', en: 'Read-only · This device may only read' },
  lockedLabel: { zh: '只读 · 另一台设备正在编辑', en: 'Read-only · Being edited on another device' },
  lockedReadOnly: {
    zh: '另一台设备正在编辑这篇笔记；当前只能阅读。',
    en: 'Another device is editing this note; it is read-only here.',
  },
} satisfies Record<string, TextPair>;

export type LanTextKey = keyof typeof LAN_TEXTS;
