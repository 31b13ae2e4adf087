#!/usr/bin/env bash
# The demo's page in a real browser (headless chromium): it loads without errors, shows every program with its
# diagram, description and spectrograms, and its players point at sound files the browser can play.
set -euo pipefail

build=${1:?usage: demo_page_test.sh BUILD_DIR}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
[[ -n "$browser" ]] || { echo "chromium is not on PATH (scripts/bootstrap installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/demo" --build "$build" --out "$work/demo" --seconds 0.5 >"$work/demo.log"
programs=$(grep -c '^ *[0-9][0-9]*  ' "$work/demo.log")
cp "$source_dir/tests/diagram/page_check.html" "$work/demo/"

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --allow-file-access-from-files
  --enable-logging=stderr --v=0 --virtual-time-budget=20000)
[[ $(id -u) -eq 0 ]] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/demo/page_check.html?programs=$programs" \
  >"$work/dom.html" 2>"$work/browser.log"

result=$(sed -n 's|.*<pre id="result">\(.*\)</pre>.*|\1|p' "$work/dom.html")
console=$(grep ':CONSOLE' "$work/browser.log" || true)
echo "demo page: ${result:-no result}"
[[ -z "$console" ]] || { echo "messages on the page's console:" >&2; echo "$console" >&2; exit 1; }
[[ "$programs" -eq 21 && "$result" == "PASS $programs programs" ]]
