#!/usr/bin/env bash
# Time and peak memory of the manager against a hostile `openclaw` and a
# hostile registry of local skills, each call in a fresh test host under
# /usr/bin/time (peak resident memory of the whole host):
#  - output: list_cron_jobs while `openclaw cron list` prints MB megabytes and
#    fails (the answer is the error text built from that output);
#  - brackets: list_cron_jobs while it prints BRACKETS unclosed "[" and
#    succeeds (the search for the JSON in the output);
#  - skills: get_skills_list with SKILLS registered local skills kept outside
#    the managed folder, the first listing (each goes into skills.load.extraDirs).
# Prints for each the wall time, the peak memory and the size of the answer.
# A run that takes longer than LIMIT seconds is ended and reported so.
#   bench/hostile_outputs.sh [build folder] [MB] [BRACKETS] [SKILLS] [LIMIT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-300}
brackets=${3:-200000}
skills=${4:-60000}
limit=${5:-300}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

# The managed install's layout with a stand-in as its Node runtime
# (`node openclaw.mjs ARGS...`) that does what $HOME/mode names.
use_stand_in_node <<'SH'
mode=$(cat "$HOME/mode")
case "$mode $*" in
  "output cron list"*) head -c "$(cat "$HOME/megabytes")M" /dev/zero | tr '\0' x; exit 1 ;;
  "brackets cron list"*) cat "$HOME/brackets.txt" ;;
  *"skills list --json"*) echo '{"skills":[]}' ;;
  *"plugins list --json"*) echo '{"plugins":[]}' ;;
esac
SH
echo "$megabytes" >"$HOME/megabytes"

python3 - "$build/quenlow-test-host" "$brackets" "$skills" "$limit" <<'PY'
import json, os, sys

from test_host import FreshCall

host_path, brackets, skills, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")


def measure(label, cmd, args):
    call = FreshCall(host_path, cmd, args, limit, home)
    if call.timed_out:
        print(f"{label}: no answer within {limit} s")
        return
    answer = json.loads(call.answer)
    said = answer.get("error") if not answer.get("ok") else answer.get("value")
    text = said if isinstance(said, str) else json.dumps(said)
    print(f"{label}: {call.seconds:.2f} s, peak {call.peak_mb:.0f} MB, "
          f"answer {'ok' if answer.get('ok') else 'error'} of {len(call.answer)} bytes: "
          f"{text[:60]!r}…{text[-60:]!r}")


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


write(os.path.join(home, "mode"), "output")
measure(f"output of {open(os.path.join(home, 'megabytes')).read().strip()} MB, exit 1",
        "list_cron_jobs", {"includeDisabled": True})

write(os.path.join(home, "mode"), "brackets")
write(os.path.join(home, "brackets.txt"), "[" * brackets)
measure(f"{brackets} unclosed [", "list_cron_jobs", {"includeDisabled": True})

write(os.path.join(home, "mode"), "skills")
registry = {f"outside-{index:06}": {"id": f"outside-{index:06}", "name": f"outside-{index:06}",
                                    "description": "", "icon": "🧩",
                                    "source_path": f"/nonexistent/skills/outside-{index:06}"}
            for index in range(skills)}
write(os.path.join(state, "local-skill-metadata.json"), json.dumps(registry))
measure(f"{skills} local skills outside the managed folder, first listing",
        "get_skills_list", {})
extra = json.load(open(os.path.join(state, "openclaw.json"))).get("skills", {}).get("load", {})
print(f"  skills.load.extraDirs holds {len(extra.get('extraDirs', []))} folders")
PY
