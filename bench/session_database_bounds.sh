#!/usr/bin/env bash
# Time and peak memory of the chat view's reads over hostile 2026.9 session
# databases, each call in a fresh test host under /usr/bin/time (peak resident
# memory of the whole host), each database in a state folder of its own:
#  - event: one session whose transcript holds one MB-megabyte event between
#    two small messages: the records page (previews) and the turns page; the
#    same line in a .jsonl transcript beside it for comparison;
#  - six: six events of MB/6 megabytes each, the records page;
#  - generated: a small database whose transcript_events.event_json is a
#    generated column making MB megabytes per row, the records page;
#  - trace: a trace row of MB*2/3 megabytes, the session's trace events;
#  - rows: ROWS session rows, the records page;
#  - locked: LOCKED agents whose databases another connection holds locked
#    (rollback journal, exclusive), the turns page;
#  - fifo: a FIFO at the database's -journal, the turns page.
# Prints for each the wall time, the peak memory and the size of the answer.
# A run that takes longer than LIMIT seconds is ended and reported so.
#   bench/session_database_bounds.sh [build folder] [MB] [ROWS] [LOCKED] [LIMIT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-300}
rows=${3:-3000000}
locked=${4:-40}
limit=${5:-120}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

python3 - "$build/quenlow-test-host" "$scratch" "$megabytes" "$rows" "$locked" "$limit" <<'PY'
import json, os, sqlite3, sys

from test_host import FreshCall

host_path, scratch = sys.argv[1], sys.argv[2]
megabytes, rows, locked, limit = (int(value) for value in sys.argv[3:7])
home = os.environ["HOME"]

SCHEMA = """
  CREATE TABLE session_nodes (session_key TEXT NOT NULL PRIMARY KEY,
    current_session_id TEXT NOT NULL, entry_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
  CREATE TABLE session_windows (session_id TEXT NOT NULL PRIMARY KEY, session_key TEXT NOT NULL,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, transcript_updated_at INTEGER,
    chat_type TEXT);
  CREATE TABLE trajectory_runtime_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,
    run_id TEXT, event_json TEXT NOT NULL, created_at INTEGER NOT NULL,
    PRIMARY KEY (session_id, seq));
"""
EVENTS = """
  CREATE TABLE transcript_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,
    event_json TEXT, created_at INTEGER NOT NULL, event_zstd BLOB, event_utf8_bytes INTEGER,
    navigation_json TEXT, PRIMARY KEY (session_id, seq));
"""


def message(role, text):
    return json.dumps({"type": "message",
                       "message": {"role": role, "content": [{"type": "text", "text": text}]}})


def database(name, events=EVENTS, journal="WAL"):
    state = os.path.join(scratch, name)
    file = os.path.join(state, "agents", "main", "agent", "openclaw-agent.sqlite")
    os.makedirs(os.path.dirname(file))
    db = sqlite3.connect(file)
    db.executescript(f"PRAGMA journal_mode = {journal};" + SCHEMA + events)
    db.execute("INSERT INTO session_nodes VALUES ('k', 's', '{\"sessionId\":\"s\"}', 1)")
    db.execute("INSERT INTO session_windows (session_id, session_key, created_at, updated_at) "
               "VALUES ('s', 'k', 1, 1)")
    return state, file, db


def put_events(db, lines):
    db.executemany("INSERT INTO transcript_events (session_id, seq, event_json, created_at) "
                   "VALUES ('s', ?, ?, 1)", enumerate(lines))
    db.commit()
    db.close()


def measure(label, state, cmd, args):
    os.environ["OPENCLAW_STATE_DIR"] = state
    call = FreshCall(host_path, cmd, args, limit, home)
    if call.timed_out:
        print(f"{label}: no answer within {limit} s")
        return
    if not call.answer:
        print(f"{label}: no answer ({call.seconds:.2f} s, peak {call.peak_mb:.0f} MB, {call.ended})")
        return
    answer = json.loads(call.answer)
    said = answer.get("error") if not answer.get("ok") else answer.get("value")
    errors = said.get("agent_errors") if isinstance(said, dict) else None
    print(f"{label}: {call.seconds:.2f} s, peak {call.peak_mb:.0f} MB, "
          f"answer {'ok' if answer.get('ok') else 'error'} of {len(call.answer)} bytes"
          + (f", {len(errors)} agent errors, the first: {errors[0].split('): ', 1)[-1]}"
             if errors else ""))


big = megabytes * 1024 * 1024
small = [message("user", "question"), message("assistant", "answer")]

state, _, db = database("event")
put_events(db, [small[0], message("assistant", "x" * big), small[1]])
os.makedirs(os.path.join(state, "agents", "file", "sessions"))
files = os.path.join(scratch, "event-file")
os.makedirs(os.path.join(files, "agents", "main", "sessions"))
with open(os.path.join(files, "agents", "main", "sessions", "sessions.json"), "w") as out:
    json.dump({"k": {"sessionId": "s", "updatedAt": 1}}, out)
with open(os.path.join(files, "agents", "main", "sessions", "s.jsonl"), "w") as out:
    out.write(small[0] + "\n" + message("assistant", "x" * big) + "\n" + small[1] + "\n")
measure(f"one {megabytes} MB event, records", state, "list_chat_transcript_records", {"limit": 80})
measure(f"one {megabytes} MB event, turns", state, "list_chat_transcript_turns", {"limit": 80})
measure(f"the same line in a .jsonl, records", files, "list_chat_transcript_records", {"limit": 80})

state, _, db = database("six")
put_events(db, [message("assistant", "x" * (big // 6)) for _ in range(6)])
measure(f"six {megabytes // 6} MB events, records", state, "list_chat_transcript_records",
        {"limit": 80})

generated = EVENTS.replace(
    "event_json TEXT,",
    f"event_json TEXT GENERATED ALWAYS AS (printf('%.*c', {big}, 'x')) VIRTUAL,")
state, file, db = database("generated", generated)
db.executemany("INSERT INTO transcript_events (session_id, seq, created_at) VALUES ('s', ?, 1)",
               [(seq,) for seq in range(4)])
db.commit()
db.close()
print(f"  (the generated database: {os.path.getsize(file) // 1024} KB)")
measure(f"generated column of {megabytes} MB a row, 4 rows, records", state,
        "list_chat_transcript_records", {"limit": 80})

state, _, db = database("trace")
db.execute("INSERT INTO trajectory_runtime_events VALUES ('s', 0, NULL, ?, 1)",
           (json.dumps({"type": "prompt.submitted", "ts": 1, "data": {"prompt": "x" * (big * 2 // 3)}}),))
put_events(db, small)
measure(f"a {megabytes * 2 // 3} MB trace row, trace events", state,
        "get_chat_session_trace_events", {"sessionKey": "k"})

state, _, db = database("rows")
db.execute("DELETE FROM session_nodes")
db.executemany("INSERT INTO session_nodes VALUES (?, ?, '{}', 1)",
               ((f"agent:main:{n:08}", f"s{n:08}") for n in range(rows)))
put_events(db, small)
measure(f"{rows} session rows, records", state, "list_chat_transcript_records", {"limit": 80})

# Rollback-journal databases held in an exclusive transaction by one process.
state = os.path.join(scratch, "locked")
holders = []
for n in range(locked):
    file = os.path.join(state, "agents", f"a{n:02}", "agent", "openclaw-agent.sqlite")
    os.makedirs(os.path.dirname(file))
    db = sqlite3.connect(file, isolation_level=None)
    db.executescript(SCHEMA + EVENTS)
    db.execute("BEGIN EXCLUSIVE")
    db.execute("INSERT INTO session_nodes VALUES ('k', 's', '{}', 1)")
    holders.append(db)
measure(f"{locked} locked databases, turns", state, "list_chat_transcript_turns", {"limit": 80})
for db in holders:
    db.rollback()
    db.close()

state, file, db = database("fifo", journal="DELETE")
put_events(db, small)
os.mkfifo(file + "-journal")
measure("a FIFO at the -journal, turns", state, "list_chat_transcript_turns", {"limit": 80})
PY
