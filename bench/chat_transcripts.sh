#!/usr/bin/env bash
# The chat troubleshooting view's transcript reads on large files, through the
# test host:
#  - a page of turns (list_chat_transcript_turns, which cuts and counts every
#    turn of the transcript) over a 500 MB transcript, against `grep -c` for
#    the user messages of the same file; the aim is within 2x;
#  - a page of records (list_chat_transcript_records, which reads only the last
#    80 lines of each transcript) over a 500 MB and over a 1 MB transcript; the
#    two should cost about the same;
#  - the same page of turns over 2026.9's session database holding the same
#    lines as transcript events, against the `sqlite3` shell printing those
#    rows into /dev/null; the aim is within 2x.
# The files are made in a scratch folder and removed at exit. Prints the
# median of each.
#   bench/chat_transcripts.sh [build folder] [runs] [size in MB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
megabytes=${3:-500}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

big=$scratch/big-state small=$scratch/small-state db_state=$scratch/db-state
for state in "$big" "$small"; do
  mkdir -p "$state/agents/main/sessions"
  echo '{"bench":{"sessionId":"bench","updatedAt":1}}' >"$state/agents/main/sessions/sessions.json"
done

# Realistic lines: user and assistant messages with content arrays, Chinese and
# English words, escapes, tool calls and RFC 3339 times, a few hundred bytes to
# a few kilobytes each.
python3 - "$big/agents/main/sessions/bench.jsonl" "$small/agents/main/sessions/bench.jsonl" "$megabytes" <<'PY'
import json, random, sys, time
big, small, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(37)
words = ["你好", "排查", "gateway", "消息", "reply", "超时", "channel", "模型", "the", "quick", "\"quoted\"",
         "line\nbreak", "tab\there", "重复回复", "session", "ok"]
def text(n):
    return " ".join(random.choice(words) for _ in range(n))
templates = []
for i in range(4000):
    role = "user" if i % 2 == 0 else "assistant"
    content = [{"type": "text", "text": text(random.randint(5, 40) if role == "user" else random.randint(40, 600))}]
    if role == "assistant" and i % 10 == 1:
        content.append({"type": "toolCall", "id": f"call_{i}", "name": "read",
                        "arguments": {"path": f"/tmp/x{i}", "limit": 200}})
    record = {"type": "message", "id": f"m{i}", "parentId": f"m{i - 1}", "timestamp": "@TS@",
              "message": {"role": role, "content": content, "timestamp": 0,
                          "usage": {"input": random.randint(1, 9999), "output": random.randint(1, 9999)}}}
    templates.append(json.dumps(record, ensure_ascii=False))
base = 1767225600  # 2026-01-01T00:00:00Z
limit = megabytes * 1024 * 1024
written = 0
n = 0
with open(big, "w", encoding="utf-8") as out, open(small, "w", encoding="utf-8") as out_small:
    small_left = 1024 * 1024
    while written < limit:
        chunk = []
        for line in templates:
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(base + n)) + f".{n % 1000:03d}Z"
            chunk.append(line.replace("@TS@", stamp, 1))
            n += 1
        block = "\n".join(chunk) + "\n"
        out.write(block)
        written += len(block.encode("utf-8"))
        if small_left > 0:
            part = block.encode("utf-8")[:small_left]
            part = part[: part.rfind(b"\n") + 1]
            out_small.write(part.decode("utf-8"))
            small_left = 0
PY
file=$big/agents/main/sessions/bench.jsonl
ls -l "$file" "$small/agents/main/sessions/bench.jsonl" | awk '{print $5, $9}'

# The same lines as one session's events in an agent database, laid out as
# 2026.9 lays it out (its tables' columns that the chat view reads, WAL mode).
database=$db_state/agents/main/agent/openclaw-agent.sqlite
mkdir -p "$(dirname "$database")"
python3 - "$file" "$database" <<'PY'
import sqlite3, sys
source, target = sys.argv[1], sys.argv[2]
db = sqlite3.connect(target)
db.executescript("""
  PRAGMA journal_mode = WAL;
  CREATE TABLE session_nodes (session_key TEXT NOT NULL PRIMARY KEY,
    current_session_id TEXT NOT NULL, entry_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
  CREATE TABLE session_windows (session_id TEXT NOT NULL PRIMARY KEY, session_key TEXT NOT NULL,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, transcript_updated_at INTEGER,
    chat_type TEXT);
  CREATE TABLE transcript_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,
    event_json TEXT, created_at INTEGER NOT NULL, event_zstd BLOB, event_utf8_bytes INTEGER,
    navigation_json TEXT, PRIMARY KEY (session_id, seq));
  INSERT INTO session_nodes VALUES ('bench', 'bench', '{"sessionId":"bench","updatedAt":1}', 1);
  INSERT INTO session_windows (session_id, session_key, created_at, updated_at)
    VALUES ('bench', 'bench', 1, 1);
""")
with open(source, encoding="utf-8") as lines:
    db.executemany("INSERT INTO transcript_events (session_id, seq, event_json, created_at) "
                   "VALUES ('bench', ?, ?, 1)",
                   ((seq, line.rstrip("\n")) for seq, line in enumerate(lines)))
db.commit()
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
PY
ls -l "$database" | awk '{print $5, $9}'

python3 - "$build/quenlow-test-host" "$runs" "$big" "$small" "$file" "$db_state" "$database" <<'PY'
import os, statistics, subprocess, sys, time

from test_host import TestHost

host_path, runs, big, small, file, db_state, database = sys.argv[1:8]
runs = int(runs)

def host_for(state):
    os.environ["OPENCLAW_STATE_DIR"] = state
    return TestHost(host_path)

def median_seconds(action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)

# Warm the page cache so that both sides read from memory.
subprocess.run(["cat", file], stdout=subprocess.DEVNULL, check=True)
grep = ["grep", "-c", '"role": "user"', file]
users = int(subprocess.run(grep, capture_output=True, text=True).stdout)
big_host, small_host, db_host = host_for(big), host_for(small), host_for(db_state)
try:
    page = big_host.ok("list_chat_transcript_turns", {"limit": 80})
    if page["total"] != users:
        raise SystemExit(f"turns counted {page['total']}, grep counted {users} user messages")
    turns = median_seconds(lambda: big_host.ok("list_chat_transcript_turns", {"limit": 80}))
    # Into a pipe: with its output on /dev/null, GNU grep stops at the first match.
    grep_time = median_seconds(lambda: subprocess.run(grep, stdout=subprocess.PIPE, check=True))
    records_big = median_seconds(lambda: big_host.ok("list_chat_transcript_records", {"limit": 80}))
    records_small = median_seconds(lambda: small_host.ok("list_chat_transcript_records", {"limit": 80}))
    size = os.path.getsize(file) / 1e6
    print(f"{runs} runs each, medians; transcript {size:.0f} MB, {users} turns")
    print(f"list_chat_transcript_turns (page of 80): {turns * 1e3:.0f} ms")
    print(f"grep -c over the same file:              {grep_time * 1e3:.0f} ms  (ratio {turns / grep_time:.2f})")
    print(f"list_chat_transcript_records, {size:.0f} MB transcript: {records_big * 1e3:.1f} ms")
    print(f"list_chat_transcript_records, 1 MB transcript:   {records_small * 1e3:.1f} ms  "
          f"(ratio {records_big / records_small:.2f})")

    subprocess.run(["cat", database], stdout=subprocess.DEVNULL, check=True)
    db_page = db_host.ok("list_chat_transcript_turns", {"limit": 80})
    if db_page["total"] != users or db_page["agent_errors"]:
        raise SystemExit(f"database turns counted {db_page['total']} ({db_page['agent_errors']}), "
                         f"grep counted {users}")
    db_turns = median_seconds(lambda: db_host.ok("list_chat_transcript_turns", {"limit": 80}))
    shell = ["sqlite3", "-readonly", database,
             "SELECT event_json FROM transcript_events WHERE session_id = 'bench' ORDER BY seq"]
    with open(os.devnull, "wb") as null:
        shell_time = median_seconds(lambda: subprocess.run(shell, stdout=null, check=True))
    db_size = os.path.getsize(database) / 1e6
    print(f"list_chat_transcript_turns over a {db_size:.0f} MB database: {db_turns * 1e3:.0f} ms")
    print(f"sqlite3 printing the same rows to /dev/null:  {shell_time * 1e3:.0f} ms  "
          f"(ratio {db_turns / shell_time:.2f})")
finally:
    big_host.close()
    small_host.close()
    db_host.close()
PY
