#!/usr/bin/env bash
# What the acceptance check costs a save: a channel save (the Telegram group
# rules, which only the release's own validation judges; a new group each
# run, so that no verdict is remembered) and a settings switch
# (`tools.web.fetch.enabled`, which the schema judges alone, alternated
# between two values so that every save writes), timed through the
# test host until it answers, with `openclaw config validate --json` of the
# same file timed beside them. No gateway runs: the save's refresh finds none.
# Prints the median, least and most of each.
#   bench/config_save_check.sh [build folder] [OpenClaw version] [runs] [test host]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
runs=${3:-5}
host_path=${4:-$build/quenlow-test-host}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"
use_local_gateway

python3 - "$host_path" "$runs" "$version" <<'PY'
import os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
host = TestHost(host_path)
# The release's version and schema are learned once per release and kept;
# the first save pays for them, not the ones timed.
host.ok("get_config_issues")

def channel(run):
    return {"channel": {"id": "telegram", "channel_type": "telegram", "enabled": True,
                        "config": {"botToken": "123456:ABCDEF",
                                   "groups": {f"-10012345678{run}": {"requireMention": True}}}}}

def settings(fetch):
    config = host.ok("get_config")
    config.setdefault("tools", {}).setdefault("web", {}).setdefault("fetch", {})["enabled"] = fetch
    return {"config": config}

def timed(cmd, args):
    start = time.perf_counter()
    host.ok(cmd, args)
    return time.perf_counter() - start

def show(name, times):
    print(f"{name}: median {statistics.median(times) * 1e3:.0f} ms "
          f"(min {min(times) * 1e3:.0f}, max {max(times) * 1e3:.0f})")

channel_saves, settings_saves, validations = [], [], []
for run in range(runs):
    channel_saves.append(timed("save_channel_config", channel(run)))
    args = settings(run % 2 == 0)
    settings_saves.append(timed("save_config", args))
    start = time.perf_counter()
    subprocess.run(["openclaw", "config", "validate", "--json"], capture_output=True)
    validations.append(time.perf_counter() - start)
host.close()

print(f"OpenClaw {version}; {runs} runs each")
show("save_channel_config", channel_saves)
show("save_config (tools.web.fetch.enabled)", settings_saves)
show("openclaw config validate --json", validations)
PY
