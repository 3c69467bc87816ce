// The shortcode table of the emoji plugin (name → emoji), which ships no typings.
declare module 'markdown-it-emoji/lib/data/full.mjs' {
  const table: Record<string, string>;
  export default table;
}
