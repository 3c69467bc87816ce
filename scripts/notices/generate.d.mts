export interface NpmPackage { name: string; version: string; license: string; licenseText: string }
export interface DebianPackage { name: string; version: string; license: string; licences: string[] }
export interface FileAccess { readText(path: string): string; list(dir: string): string[]; exists(path: string): boolean }
export interface SystemAccess {
  readelf(path: string): string;
  resolve(soname: string): string[];
  dpkgSearch(pattern: string): string;
  version(pkg: string): string;
  copyright(pkg: string): string;
}
export const RUNTIME_PACKAGES: Set<string>;
export const HEADER_ONLY_PACKAGES: string[];
export function packageRoot(moduleId: string): string | null;
export function npmPackages(moduleIds: Iterable<string>, fs?: FileAccess): NpmPackage[];
export function neededLibraries(readelfOutput: string): string[];
export function packageOwning(dpkgOutput: string, soname: string): string | null;
export function copyrightLicences(text: string): string[];
export function libraryPath(ldconfigOutput: string, soname: string): string | null;
export function debianPackages(elfPath: string, system?: SystemAccess, headerOnly?: string[]): DebianPackage[];
export function renderNotices(input: { npm: NpmPackage[]; debian: DebianPackage[]; themes: string[]; commonLicence?: (name: string) => string | null }): string;
export function systemCommonLicence(name: string): string | null;
