#!/usr/bin/env bash
# Runs the page tests: the overlay and settings pages in headless Chromium. Needs the
# system Chromium and `npm ci` in this folder.
set -euo pipefail
cd "$(dirname "$0")"

chromium="${WSP_CHROMIUM:-/usr/bin/chromium}"
if [ ! -x "$chromium" ]; then
  echo "page tests: $chromium not found (apt-get install chromium)" >&2
  exit 1
fi
if [ ! -d node_modules/playwright-core ]; then
  echo "page tests: playwright-core missing; run 'npm ci' in tests/pages" >&2
  exit 1
fi

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
# One browser per test file; two files at a time suits a two-core machine.
exec node --test --test-concurrency=2 ./*.test.js
