// In-app half of bench/text-scan-app.sh (run that; it writes the notes and prepends ROOT,
// NOTES, PATTERN and REPS). The text scan as the page calls it: one command-channel call
// with every note's path, answered with the files and their counts. The first call finds the
// notes as the script left the page cache (evicted: cold), the others warm. Besides the time
// to the answer, the CPU time the program's own process spent meanwhile (read from
// /proc/self/stat through the file command, which runs in that process; 10 ms ticks).
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const paths = Array.from({ length: NOTES }, (_, i) => `f${Math.floor(i / 100)}/n${i}.md`);
const cpuMs = async () => {
  const stat = await ipc.invoke('read_text_file', { path: '/proc/self/stat' });
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;  // utime + stime, in 100 Hz ticks
};

test(`text scan through the command channel: ${PATTERN}`, async () => {
  for (let rep = 0; rep <= REPS; ++rep) {
    const cpu0 = await cpuMs();
    const t0 = performance.now();
    const answer = await ipc.invoke('scan_workspace_text', { root: ROOT, paths, source: PATTERN });
    const ms = performance.now() - t0;
    const cpu = (await cpuMs()) - cpu0;
    const total = answer.files.reduce((sum, file) => sum + file.count, 0);
    console.log(`BENCH velk ${rep === 0 ? 'cold' : 'warm'} ${ms.toFixed(1)} ${cpu} ${total}`);
  }
});
