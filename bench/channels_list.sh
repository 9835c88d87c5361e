#!/usr/bin/env bash
# The channels page's list against OpenClaw's own: get_channels_config through
# the test host (files only: openclaw.json, the env file and the WeChat
# plug-in's account list) timed against `openclaw channels list --json` on the
# same state folder, with three channels configured. Prints the median of each
# and how many times faster the list is.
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
import json, os, sys

from test_host import TestHost, race_with_openclaw

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
state = os.path.join(os.environ["HOME"], ".openclaw")
config_path = os.path.join(state, "openclaw.json")
config = json.load(open(config_path))
config["channels"] = {
    "telegram": {"enabled": True, "accounts": {"default": {"botToken": "123456:ABCDEF"}},
                 "defaultAccount": "default"},
    "discord": {"enabled": True, "accounts": {"default": {"token": "t"}}, "defaultAccount": "default"},
    "slack": {"enabled": True, "accounts": {"default": {"botToken": "xoxb-1", "appToken": "xapp-1"}},
              "defaultAccount": "default"},
}
json.dump(config, open(config_path, "w"), indent=2)
with open(os.path.join(state, "env"), "w") as env:
    env.write("export OPENCLAW_FEISHU_TESTCHATID=oc_1")

host = TestHost(host_path)

print(f"OpenClaw {version}; {runs} runs each")
listed = race_with_openclaw(host, "get_channels_config", ["channels", "list", "--json"], runs)
print(f"{len(listed)} channels listed")
host.close()
PY
