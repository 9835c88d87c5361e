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

# The managed install as the manager lays it out: ~/openclaw and its launcher.
ln -s "$install" "$HOME/openclaw"
mkdir -p "$HOME/.local/bin"
printf '#!/bin/sh\nexec "$HOME/openclaw/.runtime/node/bin/node" "$HOME/openclaw/openclaw.mjs" "$@"\n' \
  >"$HOME/.local/bin/openclaw"
chmod 700 "$HOME/.local/bin/openclaw"
export PATH="$HOME/.local/bin:$PATH"

python3 - "$build/quenlow-test-host" "$calls" "$runs" "$version" <<'PY'
import json, os, statistics, subprocess, sys, time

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

host = subprocess.Popen([host_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True)
next_id = 0

def call(cmd, args=None):
    global next_id
    next_id += 1
    host.stdin.write(json.dumps({"id": next_id, "cmd": cmd, "args": args or {}}) + "\n")
    host.stdin.flush()
    while True:
        answer = json.loads(host.stdout.readline())
        if answer.get("id") == next_id:
            if not answer.get("ok"):
                raise SystemExit(f"{cmd}: {answer.get('error')}")
            return answer["value"]

for name, url, models in (
        ("zai", "https://open.bigmodel.cn/api/paas/v4", ["glm-4.6", "glm-4.5v", "glm-4.5-air"]),
        ("deepseek", "https://api.deepseek.com/v1", ["deepseek-chat", "deepseek-reasoner"]),
        ("moonshot", "https://api.moonshot.cn/v1", ["kimi-k2-0905-preview"])):
    call("save_provider", {"providerName": name, "baseUrl": url, "apiKey": f"sk-bench-{name}-0000",
                           "apiType": "openai-completions",
                           "models": [{"id": m, "name": m} for m in models]})
call("set_primary_model", {"modelId": "zai/glm-4.6"})

def host_median(cmd):
    first_start = time.perf_counter()
    call(cmd)
    first = time.perf_counter() - first_start
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        call(cmd)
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
host.stdin.close()
host.wait()
PY
