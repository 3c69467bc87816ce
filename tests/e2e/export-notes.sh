#!/usr/bin/env bash
# Exports a real folder of notes (tests/export-notes) to HTML, Word, a long image, PDF and a
# backup through the test program, then reads every file back with outside tools: an HTML
# parser, pdftotext/pdfinfo/pdfimages, unzip with xmllint, ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../.."
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
for tool in pdftotext pdfinfo pdfimages unzip xmllint python3; do
  command -v "$tool" >/dev/null || { echo "SKIP export-notes: $tool missing"; exit 0; }
done
dir=$(mktemp -d /tmp/velk-export-notes.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" HOME="$dir/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
# Saves land in saves/ under their default names; a print lands in prints/ under the name the
# print dialog would suggest.
export VELK_TEST_SAVE_DIR="$dir/saves" VELK_TEST_PRINT_TO="$dir/prints/"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME" "$VELK_TEST_SAVE_DIR" "$dir/prints"
failed=0
{ printf 'const FIXTURE = "%s";\n' "$PWD/tests/export-notes"; cat tests/app/export/notes.js; } >"$dir/notes.js"
output=$("$velk_test" --run-tests="$dir/notes.js" 2>&1) || failed=1
grep -E '^(FAIL|[0-9]+ passed)' <<<"$output" || true
check() { if eval "$2"; then echo "ok $1"; else echo "FAIL export-notes: $1"; failed=1; fi; }
saves=$VELK_TEST_SAVE_DIR
# VELK_EXPORT_KEEP=<folder> keeps the written files for a look at them.
[[ -z ${VELK_EXPORT_KEEP:-} ]] || { mkdir -p "$VELK_EXPORT_KEEP"; cp -r "$saves" "$dir/prints" "$VELK_EXPORT_KEEP"/; }

# HTML, read by Python's parser.
html="$saves/Export tour.html"
check "HTML written" '[[ -s $html ]]'
if [[ -s $html ]]; then
  links=$(python3 - "$html" <<'PY'
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.out = []; self.ids = set(); self.imgs = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if 'id' in a: self.ids.add(a['id'])
        if tag == 'a' and 'internal-link' in (a.get('class') or ''): self.out.append((a.get('href'), 'is-unresolved' in a.get('class')))
        if tag == 'img': self.imgs.append(a.get('src', '')[:22])
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
for href, unresolved in p.out: print('link', href, 'unresolved' if unresolved else 'resolved', 'target-ok' if not href.startswith('#') or href == '#' or href[1:] in p.ids else 'target-missing')
for src in p.imgs: print('img', src)
PY
)
  check "HTML: [[Callouts]] links to the note" 'grep -qx "link Callouts.md resolved target-ok" <<<"$links"'
  check "HTML: [[#Results]] jumps to the heading" 'grep -qx "link #results resolved target-ok" <<<"$links"'
  check "HTML: a note in a folder" 'grep -qx "link Topics/Deep%20note.md resolved target-ok" <<<"$links"'
  check "HTML: a missing note stays unresolved" 'grep -qx "link # unresolved target-ok" <<<"$links"'
  check "HTML: every image embedded" '! grep "^img" <<<"$links" | grep -qv "data:image/jpeg;base64"'
  check "HTML: photo and embedded-note photo" '[[ $(grep -c "^img data:image/jpeg" <<<"$links") -ge 2 ]]'
fi

# Word, unzipped and read as XML.
docx="$saves/Export tour.docx"
check "Word file written" '[[ -s $docx ]]'
if [[ -s $docx ]]; then
  body=$(unzip -p "$docx" word/document.xml)
  check "Word: the document is well-formed XML" 'xmllint --noout - <<<"$body"'
  rels=$(unzip -p "$docx" word/_rels/document.xml.rels)
  check "Word: [[Callouts]] links to the note" 'grep -q "Target=\"Callouts.md\"" <<<"$rels"'
  check "Word: [[#Results]] is a bookmark jump" 'grep -Eq "<w:hyperlink [^>]*w:anchor=\"velk-h-" <<<"$body"'
  media=$(unzip -Z1 "$docx" | grep '^word/media/' || true)
  check "Word: the photo and the diagram are pictures" '[[ $(wc -l <<<"$media") -ge 2 ]]'
  styles=$(unzip -p "$docx" word/styles.xml)
  check "Word: line spacing has the auto rule" 'grep -q "w:line=\"320\" w:lineRule=\"auto\"" <<<"$styles"'
  if command -v convert >/dev/null; then
    mkdir -p "$dir/media" && (cd "$dir/media" && unzip -q -o "$docx" 'word/media/*')
    # The diagram is drawn on white with light boxes: a black-box drawing is dark on average.
    for png in "$dir"/media/word/media/*.png; do
      [[ -e $png ]] || continue
      mean=$(convert "$png" -colorspace Gray -format '%[fx:mean]' info:)
      check "Word: picture $(basename "$png") is no dark box (mean $mean)" 'python3 -c "import sys; sys.exit(0 if float(\"$mean\") > 0.6 else 1)"'
    done
  fi
fi

# The long image.
check "long image written" '[[ -s "$saves/Export tour.png" ]]'

# PDF, printed under the note's title.
pdf="$dir/prints/Export tour.pdf"
check "PDF printed under the note's title" '[[ -s $pdf ]]'
if [[ -s $pdf ]]; then
  text=$(pdftotext -layout "$pdf" -)
  for part in "Mind the gap" "Results text" "Deep text" "Write" "Export"; do
    check "PDF: shows \"$part\"" 'grep -q "$part" <<<"$text"'
  done
  check "PDF: the photos are in it" '[[ $(pdfimages -list "$pdf" | tail -n +3 | wc -l) -ge 2 ]]'
fi

# The backup.
backup=$(ls "$saves"/velk-backup-*.zip 2>/dev/null | head -1)
check "backup written" '[[ -n $backup ]]'
[[ -z $backup ]] || check "backup: the attachment is in it" 'unzip -Z1 "$backup" | grep -qx "attachments/Engelbart.jpg"'

echo "$((failed == 0 ? 1 : 0)) passed, $failed failed"
exit $failed
