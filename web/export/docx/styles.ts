// The named paragraph styles a Word export writes and Word import reads back: code
// blocks and one style per callout type.

export const VELK_CODE_STYLE = 'VelkCode';
export const VELK_CODE_NAME = 'Velk Code';
/** The character style of inline code. */
export const VELK_CODE_CHAR_STYLE = 'VelkCodeChar';
export const VELK_CODE_CHAR_NAME = 'Velk Code Char';
export const CALLOUT_STYLE_PREFIX = 'VelkCallout-';
export const CALLOUT_NAME_PREFIX = 'Velk Callout ';

export const CALLOUT_COLORS: Readonly<Record<string, string>> = {
  note: '448AFF', abstract: '00B0FF', info: '00B8D4', todo: '00B8D4', tip: '00BFA5', success: '00C853',
  question: '64DD17', warning: 'FF9100', failure: 'FF5252', danger: 'FF1744', bug: 'F50057', example: '7C4DFF',
  quote: '9E9E9E', important: '8957E5', caution: 'DA3633',
};
export const CALLOUT_TYPES: readonly string[] = Object.keys(CALLOUT_COLORS);
const UNKNOWN_CALLOUT_COLOR = '8A8F98';

export function calloutColor(type: string): string {
  return CALLOUT_COLORS[type.toLowerCase()] ?? UNKNOWN_CALLOUT_COLOR;
}

/** A colour (RRGGBB) mixed into white by a share (0.07 = 7 % colour). */
export function mixIntoWhite(color: string, share: number): string {
  return [0, 2, 4].map((i) => {
    const channel = Number.parseInt(color.slice(i, i + 2), 16);
    return Math.round(255 - (255 - channel) * share).toString(16).padStart(2, '0');
  }).join('').toUpperCase();
}

export function calloutStyles() {
  return CALLOUT_TYPES.map((type) => ({
    id: `${CALLOUT_STYLE_PREFIX}${type}`,
    name: `${CALLOUT_NAME_PREFIX}${type}`,
    basedOn: 'Normal',
    semiHidden: true,
  }));
}
