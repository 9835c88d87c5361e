#!/usr/bin/env bash
# The offline deployment against its floor, side by side in one run: an empty
# HOME installed through the test host (install_openclaw, which deploys the
# missing Node runtime first) from the install resource base that
# tests/integration/build-offline-base.sh builds, served on 127.0.0.1; and
# the floor, `unzip` of the same two archives plus `cp -a` of what they hold
# into another folder. Each round runs both, alternated so that a busy moment
# of the machine weighs on both alike; the medians and their ratio are
# printed, then the install's download, extraction and copy steps (first to
# last progress line, from the host's millisecond log) with their share of
# the median round's install.
#   bench/deployment_timings.sh [build folder] [OpenClaw version] [rounds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
rounds=${3:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
base=$(bash "$here/../tests/integration/build-offline-base.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

serve_base "$base"
# What an empty HOME starts from, put back before every install.
cp -a "$HOME" "$scratch/home-template"

python3 - "$build/quenlow-test-host" "$base" "$scratch" "$rounds" <<'PY'
import glob, os, re, shutil, statistics, subprocess, sys, time
from datetime import datetime

host_path, base, scratch, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
home, tmp = os.environ["HOME"], os.environ["TMPDIR"]
archives = sorted(glob.glob(f"{base}/*/*.zip"))


def fresh_home():
    for folder in (home, tmp):
        shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(f"{scratch}/home-template", home, symlinks=True)
    os.makedirs(tmp)


def install(log_path):
    fresh_home()
    with open(log_path, "w") as log:
        process = subprocess.Popen([host_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=log, text=True)
        start = time.perf_counter()
        process.stdin.write('{"id":1,"cmd":"install_openclaw","args":{}}\n')
        process.stdin.flush()
        while True:
            line = process.stdout.readline()
            if not line:
                raise SystemExit("the test host ended without an answer")
            if '"event"' not in line:
                break
        spent = time.perf_counter() - start
        process.stdin.close()
        process.wait()
    if '"success":true' not in line:
        raise SystemExit(f"install_openclaw: {line.strip()[:400]}")
    return spent, line.strip()


def floor():
    target = f"{scratch}/floor"
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(f"{target}/unpacked")
    start = time.perf_counter()
    for archive in archives:
        name = os.path.splitext(os.path.basename(archive))[0]
        subprocess.run(["unzip", "-q", archive, "-d", f"{target}/unpacked/{name}"], check=True)
    subprocess.run(["cp", "-a", f"{target}/unpacked", f"{target}/copy"], check=True)
    spent = time.perf_counter() - start
    shutil.rmtree(target)
    return spent


ours, theirs, answer = [], [], ""
for round_ in range(rounds):
    spent, answer = install(f"{scratch}/host-{round_}.log")
    ours.append(spent)
    theirs.append(floor())
    print(f"round {round_ + 1}: install {ours[-1]:.1f} s, floor {theirs[-1]:.1f} s", flush=True)
fresh_home()
print(answer[:300])
a, b = statistics.median(ours), statistics.median(theirs)
print(f"whole offline install (Node + OpenClaw): median {a:.1f} s "
      f"(min {min(ours):.1f}, max {max(ours):.1f}; {rounds} rounds)")
print(f"floor (unzip of {len(archives)} archives + cp -a): median {b:.1f} s "
      f"(min {min(theirs):.1f}, max {max(theirs):.1f})")
print(f"the install takes {a / b:.2f}x the time of the floor")

# The steps of the median round.
median_round = sorted(range(rounds), key=lambda r: ours[r])[rounds // 2]
stamp = re.compile(r"^\[(\S+) \w+\s+\S+\] (.*)$")
first, last, marks = {}, {}, {}
for line in open(f"{scratch}/host-{median_round}.log", encoding="utf-8", errors="replace"):
    m = stamp.match(line)
    if not m:
        continue
    t = datetime.fromisoformat(m.group(1)).timestamp()
    text = m.group(2)
    p = re.match(r"\[进度\] ([a-z-]+)\|", text)
    if p:
        first.setdefault(p.group(1), t)
        last[p.group(1)] = t
    for key, needle in (("start", "开始静默安装 OpenClaw"), ("done", "OpenClaw 安装完成")):
        if needle in text:
            marks.setdefault(key, t)
total = marks["done"] - marks["start"]
print(f"round {median_round + 1}, first to last installer line: {total:.1f} s")
groups = {"download": ["node-download", "openclaw-download"],
          "extraction": ["node-deploy", "openclaw-deploy"],
          "copy": ["openclaw-write"]}
for name, steps in groups.items():
    spent = sum(last[s] - first[s] for s in steps if s in first)
    detail = ", ".join(f"{s} {last[s] - first[s]:.1f} s" for s in steps if s in first)
    print(f"{name}: {spent:.1f} s ({100 * spent / total:.0f}%) [{detail}]")
after = marks["done"] - last["openclaw-write"]
print(f"after the copy (launcher, PATH, configuration, openclaw config set, version): "
      f"{after:.1f} s ({100 * after / total:.0f}%)")
PY
