// `velk.json` in the application data folder: the formal desktop workspaces for tools outside
// the program. With the manifest preference off it names none and no active workspace.
export const VAULT_MANIFEST_NAME = 'velk.json';

export interface ManifestVault {
  id: string;
  root: string;
  name: string;
}

export interface ManifestInput {
  /** The preference that lets the manifest name the workspaces. */
  enabled: boolean;
  /** The current workspace id, or null. */
  currentId: string | null;
  /** The formal desktop workspaces. */
  vaults: readonly ManifestVault[];
  now: number;
}

/** The file's text: two-space indentation, keys in this order. */
export function vaultManifestText(input: ManifestInput): string {
  const manifest = {
    version: 1,
    activeVault: input.enabled ? input.currentId : null,
    vaults: input.enabled ? input.vaults.map(({ id, root, name }) => ({ id, root, name })) : [],
    updatedAt: input.now,
  };
  return JSON.stringify(manifest, null, 2);
}

export interface ManifestWriter {
  /** The application data folder. */
  dataDir(): Promise<string>;
  writeText(path: string, text: string): Promise<void>;
  readText?(path: string): Promise<string>;
}

/** The folders a manifest names; none for a text that is not a manifest. */
export function manifestVaults(text: string): ManifestVault[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  const vaults = typeof parsed === 'object' && parsed !== null ? (parsed as { vaults?: unknown }).vaults : undefined;
  if (!Array.isArray(vaults)) return [];
  return vaults.flatMap((item: unknown) => {
    const vault = typeof item === 'object' && item !== null ? (item as Record<string, unknown>) : null;
    if (!vault || typeof vault.root !== 'string' || !vault.root.startsWith('/')) return [];
    return [{ id: typeof vault.id === 'string' ? vault.id : '', root: vault.root, name: typeof vault.name === 'string' ? vault.name : '' }];
  });
}

/** The manifest's folders, or none when it cannot be read. */
export async function readVaultManifest(reader: ManifestWriter): Promise<ManifestVault[]> {
  if (!reader.readText) return [];
  try {
    const dir = (await reader.dataDir()).replace(/\/+$/, '');
    return manifestVaults(await reader.readText(`${dir}/${VAULT_MANIFEST_NAME}`));
  } catch {
    return [];
  }
}

/** Writes the manifest; a failure is logged and answers false. */
export async function writeVaultManifest(writer: ManifestWriter, input: ManifestInput, log = console.warn): Promise<boolean> {
  try {
    const dir = (await writer.dataDir()).replace(/\/+$/, '');
    await writer.writeText(`${dir}/${VAULT_MANIFEST_NAME}`, vaultManifestText(input));
    return true;
  } catch (error) {
    log('[workspace] could not write the vault manifest', error);
    return false;
  }
}
