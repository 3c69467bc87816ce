// Paged.js ships no type declarations; this is the part the print pipeline uses.
declare module 'pagedjs' {
  export class Previewer {
    constructor(options?: Record<string, unknown>);
    preview(content: Node, stylesheets: Record<string, string>[], renderTo: HTMLElement): Promise<unknown>;
  }
  /** A set of layout steps: methods named after the paginator's hooks are registered with them. */
  export class Handler {
    constructor(chunker: unknown, polisher: unknown, caller: unknown);
  }
  export function registerHandlers(...handlers: (typeof Handler)[]): void;
}
