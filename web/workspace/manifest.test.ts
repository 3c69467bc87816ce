import { describe, expect, it, vi } from 'vitest';
import { vaultManifestText, writeVaultManifest } from './manifest';

const vaults = [{ id: 'desktop:home/u/Notes', root: '/home/u/Notes', name: 'Notes' }];

describe('the vault manifest', () => {
  it('names the formal folders and the current one when enabled', () => {
    expect(vaultManifestText({ enabled: true, currentId: 'desktop:home/u/Notes', vaults, now: 1700 })).toBe(
      '{\n  "version": 1,\n  "activeVault": "desktop:home/u/Notes",\n  "vaults": [\n    {\n      "id": "desktop:home/u/Notes",\n      "root": "/home/u/Notes",\n      "name": "Notes"\n    }\n  ],\n  "updatedAt": 1700\n}',
    );
  });

  it('names nothing while the preference is off', () => {
    expect(vaultManifestText({ enabled: false, currentId: 'desktop:home/u/Notes', vaults, now: 5 })).toBe(
      '{\n  "version": 1,\n  "activeVault": null,\n  "vaults": [],\n  "updatedAt": 5\n}',
    );
  });

  it('writes into the data folder and logs a failed write', async () => {
    const writeText = vi.fn(async () => {});
    const input = { enabled: false, currentId: null, vaults: [], now: 1 };
    expect(await writeVaultManifest({ dataDir: async () => '/d/app/', writeText }, input)).toBe(true);
    expect(writeText).toHaveBeenCalledWith('/d/app/velk.json', expect.any(String));
    const log = vi.fn();
    expect(await writeVaultManifest({ dataDir: async () => '/d', writeText: async () => Promise.reject('/d/velk.json: Permission denied') }, input, log)).toBe(false);
    expect(log).toHaveBeenCalled();
  });
});
