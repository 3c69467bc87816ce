import { describe, expect, it } from 'vitest';
import { docTopicPath, pluginGuidePath } from './catalog';

describe('topics and plugin guides', () => {
  it.each([
    ['  Plugin-SDK ', 'Velk Guides/开发者文档/PLUGIN-SDK.md'],
    ['HELP', 'Velk Guides/手册/帮助中心.md'],
    ['manual', 'Velk Guides/手册/帮助中心.md'],
    ['demo', 'Velk Guides/示例/开始.md'],
    ['home', 'Velk Guides/示例/数据看板.md'],
    ['releases', 'Velk Guides/手册/releases.md'],
    ['nope', null],
    ['toString', null],
  ])('%j → %s', (topic, path) => {
    expect(docTopicPath(topic)).toBe(path);
  });

  it('finds the page of a built-in plugin only', () => {
    expect(pluginGuidePath('velk.dataview')).toBe('Velk Guides/手册/plugins/dataview.md');
    expect(pluginGuidePath('calendar')).toBe('Velk Guides/手册/plugins/calendar.md');
    expect(pluginGuidePath('someone.else')).toBeNull();
  });
});
