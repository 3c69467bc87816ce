// Vite plugin: writes legal/THIRD-PARTY-NOTICES.md from the modules that ended up in the
// built page (the workers' bundles included) and, where the build names the program's
// link probe (VELK_NOTICES_ELF), the Debian packages it links.
import { readFileSync } from 'node:fs';
import { isAbsolute, resolve } from 'node:path';
import { debianPackages, npmPackages, renderNotices, systemCommonLicence } from './generate.mjs';

export const NOTICES_FILE = 'legal/THIRD-PARTY-NOTICES.md';

/** The English names of the built-in themes, as the theme table declares them. */
export function builtinThemeNames(source) {
  return [...source.matchAll(/nameEn:\s*'([^']+)'/g)].map((m) => m[1]);
}

/**
 * The source files of what the bundle ships: the modules rendered into its chunks, and the
 * files its assets were copied from (fonts and images that style sheets pull out of packages).
 */
export function renderedModules(bundle, into, root = process.cwd()) {
  for (const item of Object.values(bundle)) {
    if (item.type === 'asset') {
      const names = item.originalFileNames ?? (item.originalFileName ? [item.originalFileName] : []);
      for (const name of names) into.add(isAbsolute(name) ? name : resolve(root, name));
      continue;
    }
    if (item.type !== 'chunk') continue;
    for (const [id, info] of Object.entries(item.modules ?? {})) if (info.renderedLength > 0) into.add(id);
  }
}

/** One collector for the page and its workers: `worker` goes into `worker.plugins`, `page` into `plugins`. */
export function noticesPlugins({ themesSource, elf = process.env.VELK_NOTICES_ELF } = {}) {
  const modules = new Set();
  // Asset sources are named relative to the build's root folder.
  let root = process.cwd();
  const configResolved = (config) => {
    root = config.root;
  };
  const worker = { name: 'velk-notices-worker', apply: 'build', configResolved, generateBundle: (_o, bundle) => renderedModules(bundle, modules, root) };
  const page = {
    name: 'velk-notices',
    apply: 'build',
    configResolved,
    generateBundle(_options, bundle) {
      renderedModules(bundle, modules, root);
      const themes = builtinThemeNames(readFileSync(themesSource, 'utf8'));
      const text = renderNotices({ npm: npmPackages(modules), debian: elf ? debianPackages(elf) : [], themes, commonLicence: systemCommonLicence });
      this.emitFile({ type: 'asset', fileName: NOTICES_FILE, source: text });
    },
  };
  return { page, worker };
}
