/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { COMMAND_PINYIN } from './command-pinyin';

describe('command pinyin table', () => {
  it('matches the current command titles', () => {
    expect(() => execFileSync(process.execPath, [join(process.cwd(), 'scripts/gen-command-pinyin.mjs'), '--check'], { stdio: 'pipe' })).not.toThrow();
  });

  it.each([
    ['file.new', 'xinjian', 'xj'], ['file.open', 'dakai', 'dk'], ['file.openFolder', 'dakaiwenjianjia', 'dkwjj'],
    ['file.saveAs', 'lingcunwei', 'lcw'], ['para.h3', 'biaoti', 'bt'], ['list.newChild', 'xinjianzijixiang', 'xjzjx'],
  ])('%s is spelt %s / %s', (id, full, initials) => {
    expect(COMMAND_PINYIN[id]).toEqual([full, initials]);
  });
});
