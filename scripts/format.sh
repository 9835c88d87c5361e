#!/usr/bin/env bash
# The C++ sources in the repository's .clang-format style.
#   format.sh check   fail, naming the files, when a file is not formatted
#   format.sh fix     rewrite the files in place
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

case "${1:-}" in
  check)
    # One pass: its warnings name the files ("file:line:column: error: ...").
    if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
      echo "Not formatted (run 'make format'):" >&2
      grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
      exit 1
    fi
    ;;
  fix)
    clang-format -i "${files[@]}"
    ;;
  *)
    echo "usage: $0 check|fix" >&2
    exit 2
    ;;
esac
