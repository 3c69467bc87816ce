// Feature switches tied to built-in plugins: a plugin's surface is enabled while it runs and
// disabled when it stops, fails or is switched off.

export interface Surface {
  enable(): void;
  disable(): void;
}

export class SurfaceRegistry {
  private readonly surfaces = new Map<string, Surface>();
  /** The ids whose surface is enabled. */
  readonly active = new Set<string>();

  constructor(private readonly log: Pick<Console, 'error'> = console) {}

  register(id: string, surface: Surface): void {
    this.surfaces.set(id, surface);
  }

  has(id: string): boolean {
    return this.surfaces.has(id);
  }

  enable(id: string): void {
    this.switch(id, true);
  }

  disable(id: string): void {
    this.switch(id, false);
  }

  private switch(id: string, on: boolean): void {
    const surface = this.surfaces.get(id);
    if (!surface) return;
    if (on) this.active.add(id);
    else this.active.delete(id);
    try {
      if (on) surface.enable();
      else surface.disable();
    } catch (error) {
      this.log.error(`[builtin] ${id} surface`, error);
    }
  }
}
