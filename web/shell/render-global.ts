// The page's `renderMarkdown(markdown, options)`: Markdown of a note to sanitised
// HTML for plugins and scripts. The renderer loads on first use, so start-up does
// not carry it.

export interface RenderMarkdownOptions {
  /** `space`: a soft line break becomes a space (nothing between CJK characters); otherwise a line break. */
  softBreaks?: 'space' | 'br';
  /** Path of the note being rendered, for wiki links. */
  sourcePath?: string;
}

/** `sidenotes` is how the page's active editor writes them (the page wraps this function with it). */
export async function renderMarkdown(markdown: string, options: RenderMarkdownOptions = {}, sidenotes: 'margin' | 'footnote' = 'margin'): Promise<string> {
  if (typeof markdown !== 'string') throw new TypeError('renderMarkdown: the markdown must be a string');
  const { renderMarkdownWithProcessors } = await import('../editor/markdown-renderer');
  const { softBreaks, sourcePath } = options ?? {};
  return renderMarkdownWithProcessors(markdown, {
    sidenotes,
    ...(softBreaks === 'space' || softBreaks === 'br' ? { softBreaks } : {}),
    ...(typeof sourcePath === 'string' ? { sourcePath: () => sourcePath } : {}),
  });
}
