#!/usr/bin/env bash
# Builds and tests the web front end in web/ with Node 24 (scripts/ensure-node.sh).
#   web.sh build   install packages when needed, type-check, bundle into web/dist
#   web.sh test [file...]
#                  run the Vitest suite (or the given files, paths from web/)
#   web.sh lint    check the formatting (prettier) and the lint rules (eslint)
#   web.sh deps    install packages when needed, nothing else
#   web.sh types   regenerate lib/types.ts and lib/commands.generated.ts from the
#                  built test host's listings (QUENLOW_TEST_HOST names another)
#   web.sh types-check
#                  fail, with the lines that differ, where the checked-in types
#                  are not what `types` would write
#   web.sh e2e [file...]
#                  run the end-to-end suite (or the given e2e/*.test.ts files)
#                  against the built web/dist (needs QUENLOW_TEST_HOST; writes
#                  to QUENLOW_E2E_OUT)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web="$root/web"
PATH="$(bash "$root/scripts/ensure-node.sh"):$PATH"
export PATH
cd "$web"

# A fresh clone has no node_modules; a changed lock file needs a clean install.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi

case "${1:-}" in
  deps) ;;
  build)
    npx tsc --noEmit
    npx vite build --logLevel warn
    ;;
  test)
    shift
    npx vitest run "$@"
    ;;
  types)
    node scripts/generate-bridge-types.ts
    ;;
  types-check)
    node scripts/generate-bridge-types.ts --check
    ;;
  lint)
    npx prettier --check --log-level warn .
    npx eslint --max-warnings 0 .
    ;;
  e2e)
    if [ ! -f dist/index.html ]; then
      echo "web/dist is missing: run 'make build' first" >&2
      exit 1
    fi
    shift
    if [ "$#" -eq 0 ]; then set -- e2e/*.test.ts; fi
    node --test --test-concurrency=1 "$@"
    ;;
  *)
    echo "usage: $0 deps|build|test [file...]|lint|types|types-check|e2e [file...]" >&2
    exit 2
    ;;
esac
