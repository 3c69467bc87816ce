// The process tree under a pid and its summed CPU ticks, resident and peak resident memory (kB).
import { readdirSync, readFileSync } from 'node:fs';

export function tree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return out;
}

export function usage(pids) {
  let ticks = 0;
  let rss = 0;
  let hwm = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8').slice(0).split(') ')[1].split(' ');
      ticks += Number(stat[11]) + Number(stat[12]);
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      rss += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      hwm += Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { ticks, rss, hwm };
}

// Every process of the given sessions: the program and its bus each start a session of their
// own, and services the bus starts (the accessibility bus daemonises away from its parent)
// stay in the bus's session.
export function sessionPids(sids) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (sids.includes(Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[3]))) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
