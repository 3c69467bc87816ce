// The application object's members come from one table: each subsystem contributes a record
// of named members (operations, and fields as getters that read the owner at each access),
// and the shell publishes the records on the application object, refusing a name that two
// subsystems, or a subsystem and the shell itself, both claim.

/** One subsystem's contribution: member name → operation, value or getter. */
export type Contribution = object;

/** Subsystem name → its contribution. */
export type MemberTable = Record<string, Contribution>;

type UnionToIntersection<U> = (U extends unknown ? (x: U) => void : never) extends (x: infer I) => void ? I : never;

/** The members a table puts on the application object. */
export type MembersOf<T extends MemberTable> = UnionToIntersection<T[keyof T]>;

/** Member name → the subsystem that answers it; throws when two subsystems claim one name. */
export function memberOwners(table: MemberTable, owners = new Map<string, string>()): Map<string, string> {
  for (const [subsystem, members] of Object.entries(table)) {
    for (const name of Object.keys(members)) {
      const owner = owners.get(name);
      if (owner !== undefined) throw new Error(`application member ${name} is contributed by both ${owner} and ${subsystem}`);
      owners.set(name, subsystem);
    }
  }
  return owners;
}

/**
 * Publishes every member of the table on the target (getters stay getters, so a field reads
 * its owner at each access) and records each name's subsystem in `owners`. A name the target
 * already has, its own class members included, is refused: a contribution never silently
 * replaces a member of the shell or of an earlier table.
 */
export function publishMembers(target: object, table: MemberTable, owners = new Map<string, string>()): Map<string, string> {
  const added = memberOwners(table, new Map(owners));
  for (const [name, subsystem] of added) {
    if (owners.has(name)) continue;
    if (name in target) throw new Error(`application member ${name} of ${subsystem} is already a member of the shell`);
    const descriptor = Object.getOwnPropertyDescriptor(table[subsystem]!, name)!;
    Object.defineProperty(target, name, descriptor.get
      ? { get: descriptor.get, enumerable: true, configurable: true }
      : { value: descriptor.value, enumerable: true, writable: true, configurable: true });
    owners.set(name, subsystem);
  }
  return owners;
}
