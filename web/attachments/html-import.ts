// HTML turned into Markdown for imports: DOMPurify parses it in an inert document and
// sanitises it; Turndown converts the clean tree.
import DOMPurify from 'dompurify';
import TurndownService from 'turndown';

export function htmlToMarkdown(html: string): string {
  const clean = DOMPurify.sanitize(html, { RETURN_DOM: true });
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced', bulletListMarker: '-' });
  return `${service.turndown(clean as HTMLElement).trim()}\n`;
}
