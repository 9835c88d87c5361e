#!/usr/bin/env bash
# The skills page's list with far more skills than anyone installs:
# get_skills_list through the test host, against a stand-in `openclaw` (a
# shell script that prints a prepared answer, so that the figures are the
# manager's own) whose `skills list --json` reports the rows, in two states:
#   reported: 100,000 skills reported, two local skills, settings for some;
#   registry: 30,000 local skills in the registry (with their state rows),
#             each one also reported by OpenClaw under its name.
# Prints for each the median time of the listing through the test host, from
# the request until the answer is in (some 35 MB of JSON for 100,000 skills,
# written and sent; not yet parsed by this side), and of the command itself (between its first and last log line), the median
# time of the stand-in's run by hand, and the test host's peak memory
# (/usr/bin/time -v).
#   bench/skills_list_large.sh [build folder] [runs] [reported|registry]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
only=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

# The managed install's layout with the stand-in as its Node runtime
# (`node openclaw.mjs ARGS...`), and a launcher on PATH for the run by hand.
use_stand_in_node <<'SH'
case "$*" in
  "skills list --json"*) exec cat "$HOME/reported.json" ;;
  "plugins list --json"*) echo '{"plugins":[]}' ;;
esac
SH
mkdir -p "$HOME/.local/bin"
printf '#!/bin/sh\nexec "$HOME/openclaw/.runtime/node/bin/node" "$HOME/openclaw/openclaw.mjs" "$@"\n' \
  >"$HOME/.local/bin/openclaw"
chmod 700 "$HOME/.local/bin/openclaw"
export PATH="$HOME/.local/bin:$PATH"

python3 - "$build/quenlow-test-host" "$runs" "$only" <<'PY'
import json, os, re, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, only = sys.argv[1], int(sys.argv[2]), sys.argv[3]
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")
config_path = os.path.join(state, "openclaw.json")
base_config = json.load(open(config_path))


def write_json(path, value):
    with open(path, "w") as out:
        json.dump(value, out, ensure_ascii=False)


def use_state(reported, registry, config):
    write_json(os.path.join(home, "reported.json"), {"skills": reported})
    write_json(config_path, {**base_config, **config})
    write_json(os.path.join(state, "local-skill-metadata.json"), registry)
    write_json(os.path.join(state, "local-skill-state.json"),
               {key: {"enabled": index % 2 == 0, "config": {"k": index}}
                for index, key in enumerate(registry)})


def reported_row(index, name):
    return {"name": name, "description": f"Reported skill {index}.", "emoji": "🔧",
            "source": "openclaw-workspace" if index % 3 else "openclaw-bundled",
            "bundled": index % 3 == 0, "disabled": index % 7 == 0,
            "baseDir": f"{state}/workspace/skills/skill-{index:06}",
            "homepage": f"https://example.invalid/{index}"}


def local_row(key, name):
    return {"id": key, "name": name, "description": "", "icon": "🧩",
            "source_path": os.path.join(state, "skills", key)}


def stamps(log_file, text):
    """The times of the log lines that hold `text`, in seconds."""
    found = []
    for line in open(log_file, encoding="utf-8", errors="replace"):
        if text in line:
            stamp = re.match(r"\[\d{4}-\d\d-\d\dT(\d\d):(\d\d):(\d\d\.\d+)", line)
            h, m, sec = stamp.groups()
            found.append(int(h) * 3600 + int(m) * 60 + float(sec))
    return found


def measure(label, expected):
    peak_file = os.path.join(home, "time.txt")
    log_file = os.path.join(home, "host.log")
    with open(log_file, "w") as log:
        host = TestHost(host_path, wrapper=["/usr/bin/time", "-v", "-o", peak_file], log=log)
        ours, theirs, count = [], [], None
        for _ in range(runs):
            count = len(host.ok("get_skills_list")["skills"])
            ours.append(host.answered_after)
            start = time.perf_counter()
            done = subprocess.run(["openclaw", "skills", "list", "--json"], capture_output=True)
            theirs.append(time.perf_counter() - start)
            if done.returncode != 0:
                raise SystemExit(f"openclaw skills list: {done.stderr.decode()[-400:]}")
        host.close()
    if count != expected:
        raise SystemExit(f"{label}: {count} skills listed, {expected} expected")
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(peak_file).read())
    # The command's own work: from its first log line to its last.
    own = [end - begin for begin, end in
           zip(stamps(log_file, "获取技能列表..."), stamps(log_file, "个技能"))]
    a, b, c = statistics.median(ours), statistics.median(theirs), statistics.median(own)
    print(f"{label}: {count} skills listed; get_skills_list median {a:.2f} s "
          f"(min {min(ours):.2f}, max {max(ours):.2f}) through the test host, "
          f"{c:.2f} s of it in the command itself; the stand-in's run alone median {b:.2f} s; "
          f"test host peak {int(peak.group(1)) / 1024:.0f} MB")


print(f"{runs} runs each")

# 100,000 reported skills; two local ones that OpenClaw reports too; settings
# and an allow-list naming some of them, a hidden list.
if only in ("", "reported"):
    names = [f"Skill {index:06}" for index in range(100_000)]
    registry = {key: local_row(key, key) for key in ("skill-000010", "notes-helper")}
    use_state([reported_row(index, name) for index, name in enumerate(names)], registry, {
        "skills": {"entries": {f"skill-{index:06}": {"enabled": index % 2 == 0}
                               for index in range(0, 100_000, 50)}},
        "plugins": {"allow": [f"skill-{index:06}" for index in range(0, 100_000, 100)]}})
    write_json(os.path.join(state, "manager-settings.json"),
               {"skills": {"hiddenSkillIds": [f"skill-{index:06}"
                                              for index in range(1, 100_000, 1000)]}})
    hidden_custom = sum(1 for index in range(1, 100_000, 1000) if index % 3)
    measure("reported", 100_000 + 1 - hidden_custom)

# 30,000 local skills, each reported by OpenClaw under its name in capitals.
if only in ("", "registry"):
    keys = [f"local-{index:05}" for index in range(30_000)]
    registry = {key: local_row(key, key) for key in keys}
    use_state([reported_row(index, key.upper()) for index, key in enumerate(keys)], registry, {})
    write_json(os.path.join(state, "manager-settings.json"), {})
    measure("registry", 30_000)
PY
