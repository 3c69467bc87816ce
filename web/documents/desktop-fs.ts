// The desktop file access of the document layer: files by absolute path over the native file
// commands. The desktop start-up installs it as `docs.desktopFS`.
import type { DesktopFS, DiskStat, Invoke } from './host';

function asRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function createDesktopFS(invoke: Invoke): DesktopFS {
  return {
    async read(path) {
      return String(await invoke('read_text_file', { path }));
    },
    async readDocument(path) {
      const answer = asRecord(await invoke('read_document', { path }));
      if (!answer || typeof answer.text !== 'string') throw new Error(`${path}: unexpected answer of read_document`);
      return { text: answer.text, encoding: typeof answer.encoding === 'string' ? answer.encoding : 'UTF-8' };
    },
    async write(path, text) {
      await invoke('write_text_file', { path, text });
    },
    async stat(path): Promise<DiskStat | null> {
      const answer = asRecord(await invoke('stat_file', { path }));
      if (!answer) return null;
      return { mtime: num(answer.mtime), size: num(answer.size), is_dir: answer.is_dir === true };
    },
    async readBytes(path) {
      const answer = await invoke('read_file_bytes', { path });
      if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
      if (answer instanceof Uint8Array) return answer;
      if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
      throw new Error(`${path}: unexpected answer of read_file_bytes`);
    },
  };
}
