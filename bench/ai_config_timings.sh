#!/usr/bin/env bash
# The AI page's reads against OpenClaw's own: get_ai_config and
# get_agents_list through the test host (they read files only) timed against
# `openclaw models status --json` and `openclaw agents list --json` (which
# start Node and load the release) on the same state folder: three providers
# with keys, three agents. Prints the median of each and the ratio.
#   bench/ai_config_timings.sh [build folder] [OpenClaw version] [host calls] [openclaw runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
calls=${3:-200}
runs=${4:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"

python3 - "$build/quenlow-test-host" "$calls" "$runs" "$version" <<'PY'
import json, os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, calls, runs, version = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
config_file = os.path.join(os.environ["HOME"], ".openclaw", "openclaw.json")
config = json.load(open(config_file))
# Agents in the form each release keeps them.
if version >= "2026.9":
    config["agents"] = {"ownership": "explicit",
                        "defaults": {"systemAgent": {"agentId": "main"}},
                        "entries": {"main": {}, "work": {"name": "Work"}, "ops": {"name": "Ops"}}}
else:
    config["agents"] = {"list": [{"id": "main", "default": True}, {"id": "work"}, {"id": "ops"}]}
json.dump(config, open(config_file, "w"), indent=2)

host = TestHost(host_path)

for name, url, models in (
        ("zai", "https://open.bigmodel.cn/api/paas/v4", ["glm-4.6", "glm-4.5v", "glm-4.5-air"]),
        ("deepseek", "https://api.deepseek.com/v1", ["deepseek-chat", "deepseek-reasoner"]),
        ("moonshot", "https://api.moonshot.cn/v1", ["kimi-k2-0905-preview"])):
    host.ok("save_provider", {"providerName": name, "baseUrl": url, "apiKey": f"sk-bench-{name}-0000",
                           "apiType": "openai-completions",
                           "models": [{"id": m, "name": m} for m in models]})
host.ok("set_primary_model", {"modelId": "zai/glm-4.6"})

def host_median(cmd):
    first_start = time.perf_counter()
    host.ok(cmd)
    first = time.perf_counter() - first_start
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        host.ok(cmd)
        times.append(time.perf_counter() - start)
    return first, statistics.median(times)

def openclaw_median(args):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(["openclaw", *args], capture_output=True, text=True)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            raise SystemExit(f"openclaw {' '.join(args)}: {done.stderr.strip()[-400:]}")
    return statistics.median(times)

print(f"OpenClaw {version}; {calls} calls through the test host, {runs} runs of openclaw")
for cmd, args in (("get_ai_config", ["models", "status", "--json"]),
                  ("get_agents_list", ["agents", "list", "--json"])):
    first, ours = host_median(cmd)
    theirs = openclaw_median(args)
    print(f"{cmd}: first {first * 1e3:.2f} ms, median {ours * 1e3:.3f} ms | "
          f"openclaw {' '.join(args)}: median {theirs * 1e3:.0f} ms | {theirs / ours:.0f}x")
host.close()
PY
