// The third-party notices of one build: a row per shipped package (the npm packages whose
// code is in the built page, and the Debian packages holding the libraries the program
// links or compiles in), each licence's full text, and the sections that apply.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { join, sep } from 'node:path';

/** The C and C++ runtime: part of every system, no row. */
export const RUNTIME_PACKAGES = new Set(['libc6', 'libstdc++6', 'libgcc-s1', 'libgcc1', 'libc6-dev', 'libstdc++-12-dev', 'libgcc-12-dev']);

/** Header-only libraries compiled into the program, by Debian package. */
export const HEADER_ONLY_PACKAGES = ['nlohmann-json3-dev'];

const LICENCE_FILE = /^(licen[cs]e|copying)(\.(md|txt|markdown|mit|apache2?|bsd))?$/i;

/** The package folder of a module file inside node_modules ("…/node_modules/@a/b/x.js" → "…/node_modules/@a/b"); null outside. */
export function packageRoot(moduleId) {
  const id = moduleId.replace(/^\0/, '').split('?')[0].replaceAll('\\', '/');
  const marker = '/node_modules/';
  const at = id.lastIndexOf(marker);
  if (at < 0) return null;
  const rest = id.slice(at + marker.length).split('/');
  const depth = rest[0]?.startsWith('@') ? 2 : 1;
  if (rest.length <= depth) return null;
  return id.slice(0, at + marker.length) + rest.slice(0, depth).join('/');
}

/** A package.json's declared licence as one SPDX-like string. */
export function declaredLicence(pkg) {
  if (typeof pkg.license === 'string') return pkg.license;
  if (pkg.license && typeof pkg.license.type === 'string') return pkg.license.type;
  if (Array.isArray(pkg.licenses)) {
    const names = pkg.licenses.map((l) => (typeof l === 'string' ? l : l?.type)).filter(Boolean);
    if (names.length) return names.length > 1 ? `(${names.join(' OR ')})` : names[0];
  }
  return 'UNKNOWN';
}

const defaultFs = {
  readText: (path) => readFileSync(path, 'utf8'),
  list: (dir) => readdirSync(dir),
  exists: (path) => existsSync(path),
};

/** The packages whose modules are in the bundle, sorted by name, with version, licence and licence text. */
export function npmPackages(moduleIds, fs = defaultFs) {
  const roots = new Set();
  for (const id of moduleIds) {
    const root = packageRoot(id);
    if (root) roots.add(root);
  }
  const byName = new Map();
  for (const root of roots) {
    const manifest = join(root, 'package.json');
    if (!fs.exists(manifest)) continue;
    const pkg = JSON.parse(fs.readText(manifest));
    if (typeof pkg.name !== 'string') continue;
    const file = fs.list(root).find((name) => LICENCE_FILE.test(name));
    const licenseText = file ? fs.readText(join(root, file)).trim() : '';
    const declared = declaredLicence(pkg);
    const license = declared === 'UNKNOWN' && /Permission is hereby granted, free of charge/.test(licenseText) ? 'MIT (from its licence file)' : declared;
    const entry = { name: pkg.name, version: String(pkg.version ?? ''), license, licenseText };
    const key = `${entry.name}@${entry.version}`;
    if (!byName.has(key)) byName.set(key, entry);
  }
  return [...byName.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
}

/** The NEEDED entries of `readelf -d` output. */
export function neededLibraries(readelfOutput) {
  return [...readelfOutput.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
}

/** Package name from a `dpkg -S` answer line whose file is exactly the library. */
export function packageOwning(dpkgOutput, soname) {
  for (const line of dpkgOutput.split('\n')) {
    const match = /^([^:,\s]+)(?::[a-z0-9-]+)?(?:, [^:]+)*: (.+)$/.exec(line.trim());
    if (match && match[2].split('/').pop() === soname) return match[1];
  }
  return null;
}

/** The licence names of a machine-readable copyright file, in order of appearance. */
export function copyrightLicences(text) {
  const names = [];
  for (const match of text.matchAll(/^License:[ \t]*(\S[^\n]*)$/gim)) {
    const name = match[1].trim();
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

/** The path `ldconfig -p` gives for a library of this machine's word size. */
export function libraryPath(ldconfigOutput, soname) {
  for (const line of ldconfigOutput.split('\n')) {
    const match = /^\s*(\S+) \(([^)]*)\) => (\S+)$/.exec(line);
    if (match && match[1] === soname && /x86-64|64bit/.test(match[2])) return match[3];
  }
  return null;
}

let ldconfigCache = null;
const defaultSystem = {
  readelf: (path) => execFileSync('readelf', ['-d', path], { encoding: 'utf8' }),
  resolve: (soname) => {
    ldconfigCache ??= execFileSync('/sbin/ldconfig', ['-p'], { encoding: 'utf8' });
    const path = libraryPath(ldconfigCache, soname);
    if (!path) return [];
    try {
      const real = realpathSync(path);
      return real === path ? [path] : [path, real];
    } catch {
      return [path];
    }
  },
  dpkgSearch: (pattern) => {
    try {
      return execFileSync('dpkg', ['-S', pattern], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      return '';
    }
  },
  version: (pkg) => execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8' }).trim(),
  copyright: (pkg) => {
    const path = `/usr/share/doc/${pkg}/copyright`;
    return existsSync(path) ? readFileSync(path, 'utf8') : '';
  },
};

/** The Debian packages behind the program's libraries and its header-only dependencies, without the runtime. */
export function debianPackages(elfPath, system = defaultSystem, headerOnly = HEADER_ONLY_PACKAGES) {
  const names = [];
  for (const soname of neededLibraries(system.readelf(elfPath))) {
    let owner = null;
    for (const path of system.resolve(soname)) {
      owner = packageOwning(system.dpkgSearch(path), path.split('/').pop());
      if (owner) break;
    }
    if (owner && !RUNTIME_PACKAGES.has(owner) && !names.includes(owner)) names.push(owner);
  }
  for (const pkg of headerOnly) if (!names.includes(pkg)) names.push(pkg);
  return names
    .map((name) => {
      const copyright = system.copyright(name);
      const licences = copyrightLicences(copyright);
      return { name, version: system.version(name), license: licences.length ? licences.join(', ') : 'see /usr/share/doc/' + name + '/copyright', licences };
    })
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** "@fontsource/jetbrains-mono" → "JetBrains Mono"; other names title-cased word by word. */
export function fontFamily(packageName) {
  const known = { 'jetbrains-mono': 'JetBrains Mono' };
  const base = packageName.split('/').pop();
  return known[base] ?? base.split('-').map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(' ');
}

const cell = (text) => String(text).replaceAll('|', '\\|').replace(/\s+/g, ' ').trim();

function section(title, body) {
  return `## ${title}\n\n${body.trim()}\n`;
}

const ISC_TEXT = `Permission to use, copy, modify, and/or distribute this software for any purpose with or without fee is hereby granted, provided that the above copyright notice and this permission notice appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.`;

/**
 * The notices document. `npm` and `debian` as the functions above give them; `themes` the
 * built-in theme names; `commonLicence(name)` the text of a system licence (or null).
 */
export function renderNotices({ npm, debian, themes, commonLicence = () => null }) {
  const out = [];
  out.push(`# Third-party notices

Velk itself is proprietary software under its own licence files (LICENSE, EULA.md). The components listed here remain under their own licences, and nothing in Velk's licence restricts the rights those licences grant. These notices must accompany every distributed copy of Velk; they are also shown in the app under Help › About › Open source licenses.

This build includes the packages listed below, each with the licence the package itself declares. Their full licence texts follow the tables.
`);
  out.push(section('Runtime dependencies', ['| Package | Version | License |', '|---|---|---|', ...npm.map((p) => `| ${cell(p.name)} | ${cell(p.version)} | ${cell(p.license)} |`)].join('\n')));
  if (debian.length) {
    out.push(section('System libraries (Debian packages)', [
      'The program links these libraries of the operating system, or compiles in the header-only ones; the C and C++ runtime is not listed.',
      '',
      '| Package | Version | License |',
      '|---|---|---|',
      ...debian.map((p) => `| ${cell(p.name)} | ${cell(p.version)} | ${cell(p.license)} |`),
    ].join('\n')));
  }
  const names = new Set(npm.map((p) => p.name));
  if (names.has('mermaid')) out.push(section('Notes', 'mermaid brings its own dependencies (d3, dagre, cytoscape and others); those in this build are listed above with their licences.'));
  const fonts = npm.filter((p) => /\bOFL\b/i.test(p.license) && p.name.startsWith('@fontsource/'));
  if (fonts.length) {
    const families = fonts.map((p) => fontFamily(p.name));
    out.push(section('Fonts', `The interface bundles the fonts ${families.join(', ')} (packages ${fonts.map((p) => p.name).join(', ')}), under the SIL Open Font License 1.1. The OFL allows the fonts to be bundled and redistributed with an application, provided they are not sold on their own and modified versions do not use the reserved font names.`));
  }
  if (names.has('@mathjax/mathjax-newcm-font')) {
    out.push(section('MathJax fonts', `The package @mathjax/mathjax-newcm-font holds the New Computer Modern fonts under the SIL Open Font License 1.1, while its program code is under Apache-2.0. The OFL allows the fonts to be bundled and redistributed with an application, provided they are not sold on their own and modified versions do not use the reserved font names.`));
  }
  const isc = npm.filter((p) => /\bISC\b/.test(p.license));
  if (isc.length) out.push(section('ISC-licensed components', `${isc.map((p) => p.name).join(', ')} are distributed under the ISC licence:\n\n${ISC_TEXT}`));
  out.push(section('Themes and icons', `The built-in themes (${themes.join(', ')}) are Velk's own designs. They follow a CSS-variable convention common among Markdown editor themes (--bg-color, --text-color, --primary-color and others) so that existing themes can be imported; no theme files of another product are included. The window chrome icons are drawn for Velk; a few panel icons follow lucide's geometry.`));
  out.push(section('Trademarks', 'Velk is an independent project. Other products named in these notices are trademarks of their owners and are named only to describe file-format or theme-format compatibility.'));

  // Full licence texts, one per distinct text, naming the packages that share it.
  const texts = new Map();
  for (const p of npm) {
    const key = p.licenseText || `(no licence file shipped; declared licence: ${p.license})`;
    texts.set(key, [...(texts.get(key) ?? []), `${p.name} ${p.version}`]);
  }
  const parts = [...texts].map(([text, owners]) => `### ${owners.join(', ')}\n\n\`\`\`text\n${text.replaceAll('```', "'''")}\n\`\`\``);
  const system = new Map();
  for (const p of debian) {
    for (const name of p.licences ?? []) {
      const text = commonLicence(name);
      if (!text) continue;
      const entry = system.get(text) ?? { names: new Set(), packages: new Set() };
      entry.names.add(name);
      entry.packages.add(p.name);
      system.set(text, entry);
    }
  }
  for (const [text, { names, packages }] of system) {
    parts.push(`### ${[...names].join(', ')} (${[...packages].join(', ')})\n\n\`\`\`text\n${text.trim()}\n\`\`\``);
  }
  out.push(section('Licence texts', parts.join('\n\n')));
  return out.join('\n');
}

/** Debian's copy of a common licence, by the short names copyright files use. */
export function systemCommonLicence(name) {
  const base = name.replace(/\+$/, '').replace(/-or-later$|-only$/, '').trim();
  const candidates = [base, base.replace(/\.0$/, ''), base.replace(/^GPL-(\d)$/, 'GPL-$1'), base.replace(/^LGPL-(\d\.\d)$/, 'LGPL-$1')];
  for (const candidate of candidates) {
    const path = join('/usr/share/common-licenses', candidate);
    if (candidate && !candidate.includes(sep + '..') && existsSync(path)) return readFileSync(path, 'utf8');
  }
  return null;
}
