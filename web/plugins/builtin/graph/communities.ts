// Communities of the global graph: local moving on the weighted, undirected link graph, merging of
// closely linked communities, single members handed to their neighbours, and names from folders
// and tags. Attachments take no part (their `note` flag is false).

export interface CommunityNode {
  note: boolean;
  /** The note's folder ("" at the top). */
  folder: string;
  tags: readonly string[];
}

export interface Communities {
  /** Group index per node, −1 for none. */
  groups: Int32Array;
  names: string[];
}

export type Texts = (zh: string, en: string) => string;

const MAX_PASSES = 24;
const MAX_MERGE_ROUNDS = 10;
const NAMED = 11;

/** Undirected weighted adjacency; weights at least 1, self links and attachments left out. */
function adjacency(nodes: readonly CommunityNode[], edges: ArrayLike<number>): Map<number, number>[] {
  const adj = nodes.map(() => new Map<number, number>());
  for (let e = 0; e + 2 < edges.length; e += 3) {
    const a = edges[e]!, b = edges[e + 1]!;
    if (a === b || !nodes[a]?.note || !nodes[b]?.note) continue;
    const w = Math.max(1, edges[e + 2] || 1);
    adj[a]!.set(b, (adj[a]!.get(b) ?? 0) + w);
    adj[b]!.set(a, (adj[b]!.get(a) ?? 0) + w);
  }
  return adj;
}

function localMoving(adj: Map<number, number>[]): Int32Array {
  const n = adj.length;
  const community = new Int32Array(n).fill(-1);
  const k = new Float64Array(n);
  let twoW = 0;
  for (let i = 0; i < n; i++) {
    for (const w of adj[i]!.values()) k[i]! += w;
    twoW += k[i]!;
    if (k[i]! > 0) community[i] = i;
  }
  if (!twoW) return community;
  const total = new Float64Array(n);
  for (let i = 0; i < n; i++) if (community[i]! >= 0) total[community[i]!]! += k[i]!;
  const gain = (w: number, c: number, ki: number) => w - (0.55 * total[c]! * ki) / twoW;
  // The link weight of the node being moved into each neighbouring community, in first-met order.
  const weight = new Float64Array(n);
  const met: number[] = [];
  for (let pass = 0; pass < MAX_PASSES; pass++) {
    let moved = false;
    for (let i = 0; i < n; i++) {
      if (!k[i]) continue;
      const own = community[i]!;
      total[own]! -= k[i]!;
      met.length = 0;
      for (const [j, w] of adj[i]!) {
        const c = community[j]!;
        if (!weight[c]) met.push(c);
        weight[c]! += w;
      }
      const stay = gain(weight[own]!, own, k[i]!);
      let best = own, bestGain = stay;
      for (const c of met) {
        if (c === own) continue;
        const g = gain(weight[c]!, c, k[i]!);
        if (g > bestGain) {
          bestGain = g;
          best = c;
        }
      }
      for (const c of met) weight[c] = 0;
      if (best !== own && bestGain - stay > 1e-9) {
        community[i] = best;
        moved = true;
      }
      total[community[i]!]! += k[i]!;
    }
    if (!moved) break;
  }
  return community;
}

function members(community: Int32Array): Map<number, number[]> {
  const map = new Map<number, number[]>();
  community.forEach((c, i) => {
    if (c < 0) return;
    const list = map.get(c);
    if (list) list.push(i); else map.set(c, [i]);
  });
  return map;
}

function merge(adj: Map<number, number>[], community: Int32Array): void {
  for (let round = 0; round < MAX_MERGE_ROUNDS; round++) {
    const sizes = members(community);
    const internal = new Map<number, number>();
    // A pair of communities (a < b, both node indices) is the number a × n + b.
    const n = adj.length;
    const between = new Map<number, number>();
    for (let i = 0; i < n; i++) {
      const a = community[i]!;
      if (a < 0) continue;
      for (const [j, w] of adj[i]!) {
        if (j < i) continue;
        const b = community[j]!;
        if (a === b) internal.set(a, (internal.get(a) ?? 0) + w);
        else {
          const key = a < b ? a * n + b : b * n + a;
          between.set(key, (between.get(key) ?? 0) + w);
        }
      }
    }
    const pairs = [...between].map(([key, w]) => {
      const a = Math.floor(key / n), b = key % n;
      return { a, b, score: w / Math.max(1, Math.min(internal.get(a) ?? 0, internal.get(b) ?? 0)) };
    }).sort((x, y) => y.score - x.score || x.a - y.a || x.b - y.b);
    const touched = new Set<number>();
    let merged = false;
    for (const { a, b, score } of pairs) {
      if (touched.has(a) || touched.has(b)) continue;
      const small = Math.min(sizes.get(a)!.length, sizes.get(b)!.length) <= 2;
      if (score < 0.4 && !(small && score >= 0.2)) continue;
      touched.add(a).add(b);
      for (const i of sizes.get(b)!) community[i] = a;
      merged = true;
    }
    if (!merged) return;
  }
}

function placeSingles(adj: Map<number, number>[], nodes: readonly CommunityNode[], community: Int32Array): void {
  const groups = members(community);
  for (const [c, list] of groups) {
    if (list.length !== 1) continue;
    const i = list[0]!;
    const large = (g: number) => g !== c && (groups.get(g)?.length ?? 0) >= 2;
    let best = -1, bestWeight = 0;
    for (const [j, w] of adj[i]!) {
      const g = community[j]!;
      if (!large(g)) continue;
      if (w > bestWeight || (w === bestWeight && g < best)) {
        bestWeight = w;
        best = g;
      }
    }
    if (best < 0) {
      let bestAffinity = -1;
      for (const [g, others] of groups) {
        if (!large(g)) continue;
        const folder = others.filter((o) => nodes[o]!.folder === nodes[i]!.folder).length;
        let shared = 0;
        for (const tag of nodes[i]!.tags) shared += others.filter((o) => nodes[o]!.tags.includes(tag)).length;
        const affinity = 0.35 * folder + 0.25 * shared;
        if (affinity > bestAffinity) {
          bestAffinity = affinity;
          best = g;
        }
      }
    }
    if (best < 0) continue;
    community[i] = best;
    groups.get(best)!.push(i);
    groups.delete(c);
  }
}

function mostCommon(values: readonly string[]): [string, number] | null {
  const counts = new Map<string, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  let best: [string, number] | null = null;
  for (const entry of counts) if (!best || entry[1] > best[1]) best = entry;
  return best;
}

/** A community's name from its members' folders and tags. */
export function communityName(list: readonly CommunityNode[], number: number, t: Texts): string {
  const lastSegment = (folder: string) => (folder ? folder.slice(folder.lastIndexOf('/') + 1) : '');
  const folders = list.map((m) => lastSegment(m.folder));
  const top = mostCommon(folders);
  if (top && top[1] >= 0.6 * list.length) return top[0] || t('根目录', 'Root');
  const tag = mostCommon(list.flatMap((m) => [...new Set(m.tags)]));
  if (tag && tag[1] >= 0.5 * list.length) return `#${tag[0]}`;
  const folder = mostCommon(folders.filter(Boolean));
  if (folder && tag) return `${folder[0]} · #${tag[0]}`;
  if (folder) return folder[0];
  return `${t('群组 ', 'Cluster ')}${number}`;
}

export function detectCommunities(nodes: readonly CommunityNode[], edges: ArrayLike<number>, t: Texts): Communities {
  const adj = adjacency(nodes, edges);
  const community = localMoving(adj);
  merge(adj, community);
  placeSingles(adj, nodes, community);
  const ranked = [...members(community)].sort((a, b) => b[1].length - a[1].length || a[0] - b[0]);
  const groups = new Int32Array(nodes.length).fill(-1);
  const names: string[] = [];
  const used = new Map<string, number>();
  const unique = (name: string) => {
    const seen = (used.get(name) ?? 0) + 1;
    used.set(name, seen);
    return seen === 1 ? name : `${name} ${seen}`;
  };
  ranked.slice(0, NAMED).forEach(([, list], index) => {
    for (const i of list) groups[i] = index;
    names.push(unique(communityName(list.map((i) => nodes[i]!), index + 1, t)));
  });
  const rest = ranked.slice(NAMED);
  if (rest.length) {
    for (const [, list] of rest) for (const i of list) groups[i] = names.length;
    names.push(unique(t('其他', 'Other')));
  }
  return { groups, names };
}

/** Keeps earlier groups; a new node joins the group it has most edges to (none without such edges). */
export function keepGroups(previous: ReadonlyMap<string, number>, paths: readonly string[], edges: ArrayLike<number>): Int32Array {
  const groups = new Int32Array(paths.length);
  paths.forEach((p, i) => (groups[i] = previous.get(p) ?? -1));
  const votes = new Map<number, Map<number, number>>();
  const vote = (i: number, g: number) => {
    if (g < 0 || previous.has(paths[i]!)) return;
    const m = votes.get(i) ?? new Map<number, number>();
    m.set(g, (m.get(g) ?? 0) + 1);
    votes.set(i, m);
  };
  for (let e = 0; e + 2 < edges.length; e += 3) {
    const a = edges[e]!, b = edges[e + 1]!;
    vote(a, groups[b]!);
    vote(b, groups[a]!);
  }
  for (const [i, m] of votes) groups[i] = [...m].sort((x, y) => y[1] - x[1] || x[0] - y[0])[0]![0];
  return groups;
}
