export const NOTICES_FILE: string;
export function builtinThemeNames(source: string): string[];
export function renderedModules(bundle: Record<string, unknown>, into: Set<string>, root?: string): void;
export function noticesPlugins(options?: { themesSource?: string; elf?: string }): { page: unknown; worker: unknown };
