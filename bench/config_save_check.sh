#!/usr/bin/env bash
# What the acceptance check costs each page's save, timed through the test
# host until it answers, with `openclaw config validate --json` of the same
# file timed beside them. Every run changes what it saves (a new provider,
# agent or group, the default model and the switch alternated), so that
# every save writes and no verdict is remembered. No gateway runs: the
# save's refresh finds none. Prints the median, least and most of each.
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
import json, os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
config_file = os.path.join(os.environ["HOME"], ".openclaw", "openclaw.json")
config = json.load(open(config_file))
# Agents in the form each release keeps them.
if version >= "2026.9":
    config["agents"] = {"ownership": "explicit",
                        "defaults": {"systemAgent": {"agentId": "main"}},
                        "entries": {"main": {}}}
else:
    config["agents"] = {"list": [{"id": "main", "default": True}]}
json.dump(config, open(config_file, "w"), indent=2)

host = TestHost(host_path)
# The release's version and schema are learned once per release and kept;
# the first save pays for them, not the ones timed.
host.ok("get_config_issues")

def provider(name, models):
    return {"providerName": name, "baseUrl": "https://api.deepseek.com/v1",
            "apiKey": f"sk-bench-{name}-0000", "apiType": "openai-completions",
            "models": [{"id": m, "name": m} for m in models]}

host.ok("save_provider", provider("deepseek", ["deepseek-chat", "deepseek-reasoner"]))

def agent(run):
    return {"agent": {"id": f"writer{run}", "name": f"Writer {run}", "emoji": "✍", "theme": None,
                      "workspace": f"~/.openclaw/workspace-writer{run}", "agentDir": None,
                      "model": None, "isDefault": False, "sandboxMode": "off",
                      "toolsProfile": None, "toolsAllow": [], "toolsDeny": [], "bindings": [],
                      "mentionPatterns": [], "subagentAllow": []}}

def channel(run):
    return {"channel": {"id": "telegram", "channel_type": "telegram", "enabled": True,
                        "config": {"botToken": "123456:ABCDEF",
                                   "groups": {f"-10012345678{run}": {"requireMention": True}}}}}

def settings(run):
    config = host.ok("get_config")
    config.setdefault("tools", {}).setdefault("web", {}).setdefault("fetch", {})["enabled"] = run % 2 == 0
    return {"config": config}

# Each page's save: (name, command, arguments of run n).
saves = (
    ("AI: add a provider (save_provider)", "save_provider",
     lambda run: provider(f"bench{run}", [f"model-{run}"])),
    ("AI: set the default model (set_primary_model)", "set_primary_model",
     lambda run: {"modelId": f"deepseek/deepseek-{'chat' if run % 2 else 'reasoner'}"}),
    ("AI: save a provider's models (save_provider)", "save_provider",
     lambda run: provider("deepseek", ["deepseek-chat", "deepseek-reasoner", f"deepseek-v{run}"])),
    ("Multimodal: the image model (save_media_defaults)", "save_media_defaults",
     lambda run: {"imageModel": f"deepseek/deepseek-{'chat' if run % 2 else 'reasoner'}"}),
    ("Agents: a new agent (save_agent)", "save_agent", agent),
    ("Channels: Telegram groups (save_channel_config)", "save_channel_config", channel),
    ("Settings: tools.web.fetch.enabled (save_config)", "save_config", settings),
)

def show(name, times):
    print(f"{name}: median {statistics.median(times) * 1e3:.0f} ms "
          f"(min {min(times) * 1e3:.0f}, max {max(times) * 1e3:.0f})")

timings = {name: [] for name, _, _ in saves}
validations = []
for run in range(runs):
    for name, cmd, args_of in saves:
        args = args_of(run)
        start = time.perf_counter()
        host.ok(cmd, args)
        timings[name].append(time.perf_counter() - start)
    start = time.perf_counter()
    subprocess.run(["openclaw", "config", "validate", "--json"], capture_output=True)
    validations.append(time.perf_counter() - start)
host.close()

print(f"OpenClaw {version}; {runs} runs each; load {os.getloadavg()[0]:.1f}")
for name, times in timings.items():
    show(name, times)
show("openclaw config validate --json", validations)
PY
