#!/usr/bin/env bash
# Prints a note to a PDF file through the web view (the test build's print-to-file hook) and
# reads it back: page count, running header, page numbers, table-of-contents page labels.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
command -v pdftotext >/dev/null || { echo "SKIP print-pdf: pdftotext missing"; exit 0; }
dir=$(mktemp -d /tmp/velk-print.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" HOME="$dir/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
export VELK_TEST_SAVE_DIR="$dir/saves" VELK_TEST_PRINT_TO="$dir/out.pdf"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME" "$VELK_TEST_SAVE_DIR"
failed=0
{ printf 'const PRINT_TO = "%s";\n' "$VELK_TEST_PRINT_TO"; cat tests/app/print/pdf.js; } >"$dir/pdf.js"
output=$("$velk_test" --run-tests="$dir/pdf.js" 2>&1) || failed=1
grep -E '^(FAIL|[0-9]+ passed)' <<<"$output" || true
[[ -s $VELK_TEST_PRINT_TO ]] || { echo "FAIL print-pdf: no PDF written"; exit 1; }
check() { if eval "$2"; then echo "ok $1"; else echo "FAIL print-pdf: $1"; failed=1; fi; }
pages=$(pdfinfo "$VELK_TEST_PRINT_TO" | sed -n 's/^Pages: *//p')
size=$(pdfinfo "$VELK_TEST_PRINT_TO" | sed -n 's/^Page size: *//p')
# VELK_PRINT_KEEP=<file> keeps the PDF for a look at it.
[[ -z ${VELK_PRINT_KEEP:-} ]] || cp "$VELK_TEST_PRINT_TO" "$VELK_PRINT_KEEP"
echo "pages: $pages, size: $size"
check "three pages, one printed page per paginated page" '[[ $pages == 3 ]]'
check "A5 paper" '[[ $size == 419.* || $size == 420* ]]'
for p in $(seq 1 "$pages"); do
  text=$(pdftotext -f "$p" -l "$p" -layout "$VELK_TEST_PRINT_TO" -)
  check "page $p shows $p / $pages" 'grep -Eq "(^|\s)$p ?/ ?$pages(\s|$)" <<<"$text"'
  check "page $p has the header" 'grep -q "Print Probe - Li" <<<"$text"'
done
first=$(pdftotext -f 1 -l 1 -layout "$VELK_TEST_PRINT_TO" -)
check "the first page starts with the first heading" 'grep -q "Introduction" <<<"$first"'
check "table of contents labels: Approach on page 2" 'grep -Eq "Approach[ .]*2" <<<"$first"'
check "table of contents labels: Results on page 3" 'grep -Eq "Results[ .]*3" <<<"$first"'
echo "$((failed == 0 ? 1 : 0)) passed, $failed failed"
exit $failed
