#!/usr/bin/env bash
# The skills page's list against OpenClaw's own: get_skills_list through the
# test host (one `openclaw skills list --json` run plus the merge with the
# local registry, state, schemas and openclaw.json) timed against that run by
# hand on the same state folder, with two registered local skills. Prints the
# median of each and what the merge adds.
#   bench/skills_list.sh [build folder] [OpenClaw version] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
runs=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"

python3 - "$build/quenlow-test-host" "$runs" "$version" <<'PY'
import json, os, sys

from test_host import TestHost, race_with_openclaw

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
state = os.path.join(os.environ["HOME"], ".openclaw")
registry = {}
for name in ("weather-bot", "notes-helper"):
    folder = os.path.join(state, "skills", name)
    os.makedirs(folder)
    with open(os.path.join(folder, "SKILL.md"), "w") as skill:
        skill.write(f"---\nname: {name}\ndescription: Bench skill {name}.\n---\n\n# {name}\n")
    registry[name] = {"id": name, "name": name, "description": "", "icon": "🧩", "source_path": folder}
json.dump(registry, open(os.path.join(state, "local-skill-metadata.json"), "w"), indent=2)
json.dump({"weather-bot": {"enabled": True, "config": {"city": "bj"}}},
          open(os.path.join(state, "local-skill-state.json"), "w"), indent=2)

host = TestHost(host_path)

print(f"OpenClaw {version}; {runs} runs each")
listed = race_with_openclaw(host, "get_skills_list", ["skills", "list", "--json"], runs)
print(f"{len(listed)} skills listed")
host.close()
PY
