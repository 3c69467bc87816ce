// Classes handed to plugins may be called with or without `new`: a plain call constructs,
// `instanceof` against the wrapper holds, and subclasses of the wrapper work as usual.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyClass = abstract new (...args: any[]) => unknown;

export function callable<T extends AnyClass>(cls: T): T {
  return new Proxy(cls, {
    apply: (target, _self, args: unknown[]) => Reflect.construct(target as unknown as new (...a: unknown[]) => unknown, args),
  });
}

/** Wraps every class (a function with a prototype of its own) of a module table. */
export function callableClasses(table: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(table)) {
    out[name] = isClass(value) ? callable(value) : value;
  }
  return out;
}

function isClass(value: unknown): value is AnyClass {
  return typeof value === 'function' && /^class[\s{]/.test(Function.prototype.toString.call(value));
}
