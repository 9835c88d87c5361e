#!/usr/bin/env bash
# The channels page's list against OpenClaw's own: get_channels_config through
# the test host (files only: openclaw.json, the env file and the WeChat
# plug-in's account list) timed against `openclaw channels list --json` on the
# same state folder. Prints the median of each and the ratio.
#   bench/channels_list.sh [build folder] [OpenClaw version] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
runs=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"

python3 - "$build/quenlow-test-host" "$runs" "$version" <<'PY'
import json, os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
state = os.path.join(os.environ["HOME"], ".openclaw")
config_path = os.path.join(state, "openclaw.json")
config = json.load(open(config_path))
config["channels"] = {
    "telegram": {"enabled": True, "accounts": {"default": {"botToken": "123:abc"}},
                 "defaultAccount": "default", "dmPolicy": "pairing"},
    "slack": {"enabled": True, "accounts": {"work": {"botToken": "xoxb-1", "appToken": "xapp-1"}},
              "defaultAccount": "work"},
    "discord": {"enabled": False, "accounts": {"main": {"token": "d-token"}}},
}
json.dump(config, open(config_path, "w"), indent=2)
with open(os.path.join(state, "env"), "w") as env:
    env.write("export OPENCLAW_FEISHU_TESTCHATID=oc_bench\nexport OPENCLAW_SLACK_TESTCHANNELID=C1\n")
os.makedirs(os.path.join(state, "openclaw-weixin"), exist_ok=True)
json.dump(["wx-one", "wx-two"], open(os.path.join(state, "openclaw-weixin", "accounts.json"), "w"))

host = TestHost(host_path)

def timed(run):
    start = time.perf_counter()
    value = run()
    return time.perf_counter() - start, value

ours, theirs, count = [], [], 0
# Alternated, so that a busy moment of the machine weighs on both alike.
for _ in range(runs):
    elapsed, listed = timed(lambda: host.ok("get_channels_config"))
    ours.append(elapsed)
    count = len(listed)
    elapsed, done = timed(lambda: subprocess.run(["openclaw", "channels", "list", "--json"],
                                                 capture_output=True, text=True))
    if done.returncode != 0:
        raise SystemExit(f"openclaw channels list: {done.stderr.strip()[-400:]}")
    theirs.append(elapsed)

a, b = statistics.median(ours), statistics.median(theirs)
print(f"OpenClaw {version}; {runs} runs each, {count} channel records")
print(f"get_channels_config: median {a * 1e3:.2f} ms (min {min(ours) * 1e3:.2f}, max {max(ours) * 1e3:.2f})")
print(f"openclaw channels list --json: median {b * 1e3:.0f} ms (min {min(theirs) * 1e3:.0f}, "
      f"max {max(theirs) * 1e3:.0f})")
print(f"get_channels_config is {b / a:.0f}x faster")
host.close()
PY
