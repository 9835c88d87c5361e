#!/usr/bin/env bash
# Time and peak memory of the pages that read openclaw.json when its includes
# are planted to cost the most their bounds allow, each call in a fresh test
# host under /usr/bin/time (no release installed):
#  - lists: channels.telegram.allowFrom = { $include: [FILES files of 1.9 MB] };
#    get_config, get_channels_config and a Discord save;
#  - tree: lists of three files, six deep (1,092 loads), as OpenClaw reads
#    them; get_config and get_channels_config.
# Prints for each the wall time, the peak memory and whether it answered.
#   bench/planted_includes.sh [build folder] [FILES] [LIMIT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-8}
limit=${3:-300}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/scratch_home.sh"

python3 - "$build/quenlow-test-host" "$files" "$limit" <<'PY'
import json, os, sys

from test_host import FreshCall

host_path, files, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
state = os.path.join(os.environ["HOME"], ".openclaw")
scratch = os.environ["TMPDIR"]


def measure(name, cmd, args=None):
    call = FreshCall(host_path, cmd, args or {}, limit, scratch)
    if call.timed_out:
        print(f"{name}: no answer within {limit} s")
        return
    answer = json.loads(call.answer) if call.answer else {}
    said = "ok" if answer.get("ok") else f"error: {str(answer.get('error'))[:80]}"
    print(f"{name}: {call.seconds:.2f} s, peak {call.peak_mb:.0f} MB, {said}")


def write(name, text):
    with open(os.path.join(state, name), "w") as out:
        out.write(text)


# Just under the 2 MB a file may hold: user ids of ten digits.
ids = ",".join(f'"{1000000000 + n}"' for n in range(150000))
for n in range(files):
    write(f"allow{n}.json5", f"[{ids}]")
listed = ", ".join(f'"./allow{n}.json5"' for n in range(files))
write("openclaw.json", "{\n  // planted\n  channels: { telegram: { botToken: '1:a', "
      f"allowFrom: {{ $include: [{listed}] }} }} }},\n}}\n")
print(f"lists: {files} files of {os.path.getsize(os.path.join(state, 'allow0.json5')) / 1e6:.2f} MB")
measure("get_config", "get_config")
measure("get_channels_config", "get_channels_config")
measure("save_channel_config discord", "save_channel_config", {"channel": {
    "id": "discord", "channel_type": "discord", "enabled": True, "config": {"token": "d"}}})

for level in range(5):
    names = ", ".join([f'"t{level + 1}.json5"'] * 3)
    write(f"t{level}.json5", f'{{ "$include": [{names}] }}')
write("t5.json5", '{ telegram: { botToken: "1:a" } }')
write("openclaw.json", '{ channels: { $include: ["./t0.json5", "./t0.json5", "./t0.json5"] } }')
print("tree: lists of three files, six deep (1,092 loads)")
measure("get_config", "get_config")
measure("get_channels_config", "get_channels_config")
PY
