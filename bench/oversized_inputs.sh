#!/usr/bin/env bash
# Time and peak memory of the commands that read files another program writes,
# on files far larger than real ones, each call in a fresh test host under
# /usr/bin/time (peak resident memory of the whole host):
#  - list_chat_transcript_turns {limit: 1} over a transcript that is one turn
#    (one user message, then assistant messages of 64 KiB to 2 MiB);
#  - the same over a transcript of very long lines (turns whose answers run 8
#    to 56 MiB each), on every processor and on one (taskset -c 0): the
#    blocks read ahead are bounded in bytes, so the two peaks stay close;
#  - get_chat_session_trace_events over a trace file of small events;
#  - get_config and save_channel_config with an openclaw.json of many providers.
# The aim: every answer within 10 s and under 1 GB, the answer small.
# The files are made in a scratch folder and removed at exit.
#   bench/oversized_inputs.sh [build folder] [transcript MB] [trace MB] [config MB] [long lines MB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
transcript_mb=${2:-200}
trace_mb=${3:-200}
config_mb=${4:-60}
long_mb=${5:-600}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

sessions=$HOME/.openclaw/agents/main/sessions
long_sessions=$HOME/.openclaw/agents/long/sessions
mkdir -p "$sessions" "$long_sessions"
echo '{"bench":{"sessionId":"bench","updatedAt":1}}' >"$sessions/sessions.json"
echo '{"long":{"sessionId":"long","updatedAt":1}}' >"$long_sessions/sessions.json"

python3 - "$sessions" "$transcript_mb" "$trace_mb" "$HOME/.openclaw/openclaw.json" "$config_mb" \
  "$long_sessions" "$long_mb" <<'PY'
import json, os, random, sys
sessions, transcript_mb, trace_mb, config, config_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
long_sessions, long_mb = sys.argv[6], int(sys.argv[7])
random.seed(41)
MB = 1024 * 1024

def message(role, text, n):
    return json.dumps({"type": "message", "id": f"m{n}", "timestamp": 1767225600000 + n,
                       "message": {"role": role, "content": [{"type": "text", "text": text}]}},
                      ensure_ascii=False) + "\n"

with open(os.path.join(sessions, "bench.jsonl"), "w", encoding="utf-8") as out:
    out.write(message("user", "把这个仓库的日志都读一遍", 0))
    written, n = 0, 1
    while written < transcript_mb * MB:
        size = random.randint(64 * 1024, 2 * MB)
        line = message("assistant", ("工具输出 tool output " * (size // 26 + 1))[:size], n)
        out.write(line)
        written += len(line.encode("utf-8"))
        n += 1

with open(os.path.join(long_sessions, "long.jsonl"), "w", encoding="utf-8") as out:
    written, n = 0, 0
    # 17 characters, 25 bytes.
    words = "工具输出 tool output "
    piece = words * (MB // len(words) + 1)
    while written < long_mb * MB:
        out.write(message("user", f"第 {n} 个问题", n))
        characters = random.randint(8, 56) * MB * 17 // 25
        line = message("assistant", (piece * (characters // len(piece) + 1))[:characters], n + 1)
        out.write(line)
        written += len(line.encode("utf-8"))
        n += 2

with open(os.path.join(sessions, "bench.trajectory.jsonl"), "w", encoding="utf-8") as out:
    written, n = 0, 0
    types = ["prompt.submitted", "model.completed", "tool.called", "trace.artifacts"]
    while written < trace_mb * MB:
        line = json.dumps({"type": types[n % 4], "ts": 1767225600000 + n,
                           "data": {"prompt": "读取文件 " * 20, "assistantTexts": ["好的 " * 30]}},
                          ensure_ascii=False) + "\n"
        out.write(line)
        written += len(line.encode("utf-8"))
        n += 1

document = json.load(open(config))
providers = {}
written, p = 0, 0
while written < config_mb * MB:
    models = [{"id": f"model-{p}-{m}", "name": f"模型 {p}-{m}", "contextWindow": 128000,
               "maxTokens": 8192, "input": ["text"], "reasoning": False} for m in range(200)]
    entry = {"baseUrl": f"https://provider-{p}.invalid/v1", "apiKey": f"${{PROVIDER_{p}_KEY}}",
             "api": "openai-completions", "models": models}
    written += len(json.dumps(entry, ensure_ascii=False, indent=4).encode("utf-8"))
    providers[f"provider-{p}"] = entry
    p += 1
document["models"] = {"providers": providers}
with open(config, "w", encoding="utf-8") as out:
    json.dump(document, out, ensure_ascii=False, indent=2)
PY
ls -l "$sessions/bench.jsonl" "$long_sessions/long.jsonl" "$sessions/bench.trajectory.jsonl" "$HOME/.openclaw/openclaw.json" |
  awk '{printf "%s MB  %s\n", int($5 / 1048576), $9}'

python3 - "$build/quenlow-test-host" "$HOME/.openclaw/openclaw.json" <<'PY'
import json, os, subprocess, sys, tempfile, time

host, config = sys.argv[1], sys.argv[2]

def measured(cmd, args, wrapper=()):
    """One call in a fresh host: seconds, peak KiB, answer bytes, the answer."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        process = subprocess.Popen([*wrapper, "/usr/bin/time", "-f", "%M", "-o", peak.name, host],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        start = time.perf_counter()
        process.stdin.write((json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n").encode())
        process.stdin.flush()
        line = b""
        while True:
            line = process.stdout.readline()
            if not line or json.loads(line).get("id") == 1:
                break
        seconds = time.perf_counter() - start
        process.stdin.close()
        process.wait()
        kib = int(peak.read().strip().splitlines()[-1])
    return seconds, kib, len(line), json.loads(line) if line else None

def report(name, cmd, args, describe, wrapper=()):
    seconds, kib, size, answer = measured(cmd, args, wrapper)
    print(f"{name}: {seconds:.2f} s, peak {kib / 1024:.0f} MiB, answer {size / 1e6:.2f} MB; "
          f"{describe(answer)}")

def turn(answer):
    if not answer["ok"]:
        return answer["error"][:200]
    turns = answer["value"]["turns"]
    first = turns[0] if turns else {}
    return (f"total {answer['value']['total']}, assistant text {len(first.get('assistant_text') or '')} "
            f"characters, cut {first.get('truncated')}")

def trace(answer):
    if not answer["ok"]:
        return answer["error"][:200]
    events = answer["value"]
    return f"{len(events)} events, older left out {events[0].get('older_left_out') if events else None}"

def outcome(answer):
    return "ok" if answer["ok"] else answer["error"][:200]

before = os.path.getsize(config)
report("list_chat_transcript_turns {limit: 1}", "list_chat_transcript_turns",
       {"limit": 1, "agentId": "main"}, turn)
long_turns = {"limit": 1, "agentId": "long"}
report("list_chat_transcript_turns, very long lines", "list_chat_transcript_turns", long_turns, turn)
report("list_chat_transcript_turns, very long lines, one processor", "list_chat_transcript_turns",
       long_turns, turn, wrapper=("taskset", "-c", "0"))
report("get_chat_session_trace_events", "get_chat_session_trace_events", {"sessionKey": "bench"}, trace)
report("get_config", "get_config", {}, outcome)
channel = {"id": "telegram", "channel_type": "telegram", "enabled": True,
           "config": {"botToken": "123:bench"}}
report("save_channel_config", "save_channel_config", {"channel": channel}, outcome)
print(f"openclaw.json: {before / 1e6:.1f} MB before the save, {os.path.getsize(config) / 1e6:.1f} MB after")
PY
