import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SDK = join(__dirname, '../../public/sdk/velk-plugin-sdk.d.ts');

/** Type-checks one plugin source against the served typing file; answers the messages. */
function check(source: string): string[] {
  const dir = mkdtempSync(join(tmpdir(), 'velk-sdk-'));
  try {
    copyFileSync(SDK, join(dir, 'velk-plugin-sdk.d.ts'));
    writeFileSync(join(dir, 'plugin.ts'), source);
    const options: ts.CompilerOptions = {
      strict: true, noEmit: true, types: [], target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext,
      moduleResolution: ts.ModuleResolutionKind.Bundler, lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'],
    };
    const program = ts.createProgram([join(dir, 'plugin.ts')], options);
    return ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('plugin SDK typing file', () => {
  it('starts with the capability line', () => {
    expect(readFileSync(SDK, 'utf8').split('\n')[0]).toBe('// Velk Plugin SDK — capability set v1.24');
  });

  it('type-checks a sample plugin and catches a misuse', () => {
    const sample = `
      import type { VelkPlugin, VelkPluginContext, SettingField } from './velk-plugin-sdk';
      const fields: SettingField[] = [{ key: 'token', label: 'Token', type: 'password', secret: true, showIf: { key: 'on', equals: true } }];
      const plugin: VelkPlugin = {
        async activate(ctx: VelkPluginContext) {
          ctx.settings.defineSchema(fields);
          ctx.ui.command({ id: 'count', name: 'Count notes', run: async () => ctx.ui.notice(String((await ctx.vault.list()).length)) });
          const item = ctx.ui.statusBar({ text: (c) => c.active.text().length + ' chars' });
          item.element.title = ctx.i18n.t('key', { zh: '中', en: 'E' });
          ctx.active.onChange((text, change) => void change.source);
          const d = ctx.timers.debounce((n: number) => n * 2, 100);
          d(1);
          d.cancel();
          ctx.views.register({ id: 'board', name: 'Board', multiInstance: true, render: (body) => () => body.remove() });
          const data = await ctx.http.json<{ ok: boolean }>('https://api.example.com/');
          if (data.ok && ctx.tools) await ctx.tools.list();
          ctx.storage.scope('cache', { sync: true }).document('a.md').set('k', 1);
          ctx.services.provide('my.plugin:api', { hello: () => 1 });
        },
      };
      export default plugin;`;
    expect(check(sample)).toEqual([]);
    const wrong = check(`
      import type { VelkPluginContext } from './velk-plugin-sdk';
      export function f(ctx: VelkPluginContext) { ctx.vault.writeFile('a.md', 1); ctx.tools.list(); }`);
    expect(wrong.some((m) => m.includes("'writeFile' does not exist"))).toBe(true);
    expect(wrong.some((m) => m.includes("'ctx.tools' is possibly 'undefined'"))).toBe(true);
  }, 60_000); // two whole type-checks
});
