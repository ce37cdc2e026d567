#!/usr/bin/env bash
# The link check of the README and docs/, on scratch pages: each case is one
# link in a README beside a fixed docs/ page, and whether the check takes it.
# GitHub's anchors are the heading's text in lower case without punctuation
# (Chinese kept), blanks as hyphens, -1 for the second heading of a name.
# Usage: doc_links_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zqx-doc-links-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/scripts/lib" "$work/docs"
cp "$source_dir/scripts/check-doc-links" "$work/scripts/"
cp "$source_dir/scripts/lib/common.sh" "$work/scripts/lib/"
cat >"$work/docs/page.md" <<'EOF'
# 使用 the Window
## Scan events — `[events]`
## Twice
## Twice
## Linux: a reader as a *service*
    # not a heading, but code
[back](../README.md)
EOF

# check LINK [--pending PAGE]: the status of the check on a README holding
# LINK (\n in LINK breaks the line).
check() {
  local link=$1
  shift
  printf '# Top\n\n%b\n' "$link" >"$work/README.md"
  "$work/scripts/check-doc-links" "$@" >/dev/null 2>"$work/err" && echo taken || echo refused
}

while IFS='|' read -r expected link pending; do
  args=()
  [ -n "$pending" ] && args=(--pending "$pending")
  got=$(check "$link" "${args[@]}")
  [ "$got" = "$expected" ] || fail "$link ${args[*]}: $got, expected $expected ($(cat "$work/err"))"
done <<'EOF'
taken|[page](docs/page.md)|
taken|![picture](docs/)|
taken|[Chinese heading](docs/page.md#使用-the-window)|
taken|[code and a dash](docs/page.md#scan-events--events)|
taken|[second of two](docs/page.md#twice-1)|
taken|[emphasis dropped](docs/page.md#linux-a-reader-as-a-service)|
taken|[this page](#top)|
taken|[other site](https://example.org/nowhere.md)|
taken|`[in code](docs/gone.md)`|
taken|[a page still to come](docs/later.md)|docs/later.md
refused|[a page still to come, anchor and all](docs/gone.md)|docs/later.md
refused|[missing page](docs/gone.md)|
refused|[missing anchor](docs/page.md#nowhere)|
refused|[third of two](docs/page.md#twice-2)|
refused|[code is no heading](docs/page.md#not-a-heading-but-code)|
refused|[over two\nlines](docs/gone.md)|
refused|[ref]: docs/gone.md|
EOF

# A page that is pending but there is checked like any other.
got=$(check "[pending but there](docs/page.md#nowhere)" --pending docs/page.md)
[ "$got" = refused ] || fail "a pending page that exists is not checked"

# The broken link is named with its page and line.
check "[missing anchor](docs/page.md#nowhere)" >/dev/null
grep -q '^README.md:3: broken link (docs/page.md#nowhere)' "$work/err" ||
  fail "the broken link is not named by its line: $(cat "$work/err")"

[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "the link check takes the links that lead somewhere and names the others"
