// Colour values as themes write them: reading hex and rgb() texts, brightness and
// relative luminance.

export interface Rgb {
  r: number;
  g: number;
  b: number;
  a: number;
}

/** A hexadecimal (3, 4, 6 or 8 digits) or rgb()/rgba() colour, or null. */
export function parseColor(text: string): Rgb | null {
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3,8})$/.exec(value);
  if (hex) {
    const digits = hex[1]!;
    if (digits.length === 3 || digits.length === 4) {
      const [r, g, b, a] = [...digits].map((d) => parseInt(d + d, 16));
      return { r: r!, g: g!, b: b!, a: a === undefined ? 1 : a / 255 };
    }
    if (digits.length === 6 || digits.length === 8) {
      const at = (i: number) => parseInt(digits.slice(i, i + 2), 16);
      return { r: at(0), g: at(2), b: at(4), a: digits.length === 8 ? at(6) / 255 : 1 };
    }
    return null;
  }
  const rgb = /^rgba?\(\s*([^)]*)\)$/.exec(value);
  if (!rgb) return null;
  const parts = rgb[1]!.split(/[\s,/]+/).filter(Boolean);
  if (parts.length < 3) return null;
  const channel = (p: string) => (p.endsWith('%') ? (parseFloat(p) * 255) / 100 : parseFloat(p));
  const [r, g, b] = parts.slice(0, 3).map(channel);
  const alphaText = parts[3];
  const a = alphaText === undefined ? 1 : alphaText.endsWith('%') ? parseFloat(alphaText) / 100 : parseFloat(alphaText);
  if ([r, g, b, a].some((n) => !Number.isFinite(n))) return null;
  return { r: r!, g: g!, b: b!, a };
}

/** The quick brightness test of a theme's background: dark below 128. */
export function isDarkByBrightness(color: Rgb): boolean {
  return (299 * color.r + 587 * color.g + 114 * color.b) / 1000 < 128;
}

/** WCAG relative luminance of an sRGB colour. */
export function relativeLuminance(color: Rgb): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

/** "#rrggbb", or null for a transparent colour. */
export function toHex(color: Rgb): string | null {
  if (color.a === 0) return null;
  const two = (n: number) => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, '0');
  return `#${two(color.r)}${two(color.g)}${two(color.b)}`;
}
