#!/usr/bin/env bash
# Runs the tests of the built-in media scripts (src/commands/media/scripts)
# with Node 24 from the test cache (scripts/ensure-node.sh), two files at a time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
PATH="$(bash "$root/scripts/ensure-node.sh"):$PATH"
export PATH
exec node --test --test-concurrency=2 "$here"/*.test.mjs
