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
mkdir -p "$HOME/openclaw/.runtime/node/bin"
echo "// entry" >"$HOME/openclaw/openclaw.mjs"
cat >"$HOME/openclaw/.runtime/node/bin/node" <<'SH'
#!/bin/sh
shift
mode=$(cat "$HOME/mode")
case "$mode $*" in
  "output cron list"*) head -c "$(cat "$HOME/megabytes")M" /dev/zero | tr '\0' x; exit 1 ;;
  "brackets cron list"*) cat "$HOME/brackets.txt" ;;
  *"skills list --json"*) echo '{"skills":[]}' ;;
  *"plugins list --json"*) echo '{"plugins":[]}' ;;
esac
SH
chmod 700 "$HOME/openclaw/.runtime/node/bin/node"
echo "$megabytes" >"$HOME/megabytes"

python3 - "$build/quenlow-test-host" "$brackets" "$skills" "$limit" <<'PY'
import json, os, re, subprocess, sys, time

host_path, brackets, skills, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")


def measure(label, cmd, args):
    peak_file = os.path.join(home, "time.txt")
    request = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
    start = time.perf_counter()
    try:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", peak_file, host_path],
                              input=request.encode(), capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        print(f"{label}: no answer within {limit} s")
        return
    elapsed = time.perf_counter() - start
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(peak_file).read())
    line = done.stdout.split(b"\n", 1)[0]
    answer = json.loads(line)
    said = answer.get("error") if not answer.get("ok") else answer.get("value")
    text = said if isinstance(said, str) else json.dumps(said)
    print(f"{label}: {elapsed:.2f} s, peak {int(peak.group(1)) / 1024:.0f} MB, "
          f"answer {'ok' if answer.get('ok') else 'error'} of {len(line)} bytes: "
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
