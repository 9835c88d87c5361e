#!/usr/bin/env bash
# Runs the tests of the WeChat login helper script
# (src/commands/channels/helpers/weixin-qr-helper.mjs) with Node 24 from the
# test cache (scripts/ensure-node.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
PATH="$(bash "$root/scripts/ensure-node.sh"):$PATH"
export PATH
exec node --test "$here"/*.test.mjs
