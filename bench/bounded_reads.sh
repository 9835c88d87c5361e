#!/usr/bin/env bash
# Time and peak memory of the readers of files that the user or another
# program can write, on files far beyond anything real, each call in a fresh
# test host under /usr/bin/time (peak resident memory of the whole host):
#  - get_openclaw_version: one `openclaw` run (the fake), whose environment
#    takes the gateway token from openclaw.json, here a file of many megabytes;
#  - list_chat_transcript_records {limit: 20} over one agent's sessions.json
#    of many megabytes;
#  - save_config of a small change with a planted schema in the cache folder
#    whose check doubles its work at each of `depth` levels.
# A call still running after `cap` seconds is ended and reported as such.
#   bench/bounded_reads.sh [build folder] [config MB] [sessions MB] [depth] [cap s] [host]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
config_mb=${2:-180}
sessions_mb=${3:-300}
depth=${4:-30}
cap=${5:-300}
host=${6:-$build/quenlow-test-host}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

# The fake stands in for `openclaw` (found on the user's npm prefix): it
# answers its version and a small schema, and accepts every configuration.
mkdir -p "$HOME/.npm-global/bin"
ln -s "$build/fake-openclaw" "$HOME/.npm-global/bin/openclaw"
export FAKE_OPENCLAW_SCENARIO=$scratch/scenario.json
cat >"$FAKE_OPENCLAW_SCENARIO" <<'JSON'
{"rules":[
  {"args":["--version"],"stdout":"OpenClaw 2026.1.1 (bench)\n"},
  {"args":["config","schema"],"stdout":"{\"type\":\"object\",\"properties\":{\"gateway\":{\"type\":\"object\"},\"tools\":{\"type\":\"object\"}}}"},
  {"args":["config","validate","--json"],"stdout":"{\"valid\":true}"}
]}
JSON

python3 - "$host" "$HOME/.openclaw" "$config_mb" "$sessions_mb" "$depth" "$cap" <<'PY'
import json, os, select, subprocess, sys, tempfile, time

host, state, config_mb, sessions_mb, depth, cap = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
MB = 1024 * 1024
config = os.path.join(state, "openclaw.json")
port = json.load(open(config))["gateway"]["port"]
small_config = {"gateway": {"port": port, "auth": {"mode": "token", "token": "bench-token"}}}

def measured(cmd, args):
    """One call in a fresh host: seconds, peak KiB, the answer (None when ended at the cap)."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, host],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        start = time.perf_counter()
        process.stdin.write((json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n").encode())
        process.stdin.flush()
        answer, buffered = None, b""
        while answer is None:
            ready, _, _ = select.select([process.stdout], [], [], max(0, start + cap - time.perf_counter()))
            if not ready:
                process.kill()
                process.wait()
                return time.perf_counter() - start, None, None
            chunk = os.read(process.stdout.fileno(), 1 << 20)
            if not chunk:
                break
            buffered += chunk
            for line in buffered.split(b"\n")[:-1]:
                if line.strip() and json.loads(line).get("id") == 1:
                    answer = json.loads(line)
            buffered = buffered[buffered.rfind(b"\n") + 1:]
        seconds = time.perf_counter() - start
        process.stdin.close()
        process.wait()
        kib = int(peak.read().strip().splitlines()[-1])
    return seconds, kib, answer

def report(name, cmd, args):
    seconds, kib, answer = measured(cmd, args)
    if kib is None:
        print(f"{name}: still running after {cap} s, ended")
        return
    outcome = "ok" if answer and answer.get("ok") else (answer or {}).get("error", "no answer")[:160]
    print(f"{name}: {seconds:.2f} s, peak {kib / 1024:.0f} MiB; {outcome}")

# openclaw.json: the token first, then providers up to the size.
with open(config, "w", encoding="utf-8") as out:
    out.write(json.dumps(small_config)[:-1] + ', "models": {"providers": {')
    written, p = 0, 0
    while written < config_mb * MB:
        entry = json.dumps({"baseUrl": f"https://provider-{p}.invalid/v1",
                            "models": [{"id": f"m-{p}-{m}", "contextWindow": 128000} for m in range(200)]})
        out.write(("," if p else "") + f'"provider-{p}": ' + entry)
        written += len(entry)
        p += 1
    out.write("}}}")
report(f"get_openclaw_version, openclaw.json {os.path.getsize(config) / 1e6:.0f} MB",
       "get_openclaw_version", {})

# sessions.json of one agent, with one small transcript.
sessions = os.path.join(state, "agents", "main", "sessions")
os.makedirs(sessions)
with open(os.path.join(sessions, "s0.jsonl"), "w") as out:
    out.write(json.dumps({"type": "message", "message": {"role": "user", "content": "hi"}}) + "\n")
index = os.path.join(sessions, "sessions.json")
with open(index, "w", encoding="utf-8") as out:
    out.write("{")
    written, n = 0, 0
    while written < sessions_mb * MB:
        entry = json.dumps({"sessionId": "s0", "updatedAt": 1767225600000 + n, "chatType": "direct",
                            "skillsSnapshot": {"prompt": "技能 skill " * 40}}, ensure_ascii=False)
        out.write(("," if n else "") + f'"agent:main:bench-{n}": ' + entry)
        written += len(entry.encode("utf-8"))
        n += 1
    out.write("}")
report(f"list_chat_transcript_records, sessions.json {os.path.getsize(index) / 1e6:.0f} MB",
       "list_chat_transcript_records", {"limit": 20})
os.remove(index)

# The planted schema: each level a union of two references to the next, the
# last refusing an object, so that a check visits 2^depth nodes.
with open(config, "w") as out:
    json.dump(small_config, out)
defs = {f"l{i}": {"anyOf": [{"$ref": f"#/$defs/l{i + 1}"}, {"$ref": f"#/$defs/l{i + 1}"}]}
        for i in range(depth)}
defs[f"l{depth}"] = {"type": "string"}
schema = {"type": "object", "$defs": defs, "properties": {"tools": {"$ref": "#/$defs/l0"}}}
os.makedirs(os.path.join(state, "cache"), exist_ok=True)
with open(os.path.join(state, "cache", "openclaw-config-schema.json"), "w") as out:
    json.dump({"version": "OpenClaw 2026.1.1 (bench)", "schema": schema}, out)
changed = dict(small_config, tools={"profile": "full"})
report(f"save_config, planted schema of depth {depth}", "save_config", {"config": changed})
PY
