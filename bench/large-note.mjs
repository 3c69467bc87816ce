// The generated large note the benchmarks open and export: headings every 40 blocks, list
// items, and paragraphs with bold, links, code and marks, cut to the wanted size.
export function note(bytes) {
  const para = 'Some **bold** words, a [link](https://example.com/path), `code`, ==marks== and plain text to wrap. ';
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = i % 40 === 0 ? `## Section ${i / 40}\n\n` : i % 9 === 0 ? `- item ${i} ${para}\n` : `${para.repeat(1 + (i % 4))}\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('').slice(0, bytes);
}
