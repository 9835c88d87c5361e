#!/usr/bin/env bash
# A saved change with the manager's own gateway running: four saves through
# the test host, as the pages make them (a manager-only setting, a new
# default model, the channels section, the memory-search switch), each timed:
#   answer   until the save's command answers
#   down     the longest stretch the gateway port refuses connections
#   starts   gateway launches of the manager (its log) and distinct listeners seen
#   served   until the gateway serves the new configuration: the save has
#            answered, the port is back after its last outage, OpenClaw's last
#            reload or listening line after the save has appeared, and no
#            restart is under way (watched until 6 s of quiet, at most 420 s)
#   restarting  the longest stretch the status said "restarting"
#   final     the status once settled ("failed: …" when a restart failed)
# Then a gateway with a Telegram channel whose API base is a loopback port
# that accepts and never answers (the Bot API out of reach, as for a user
# without a proxy): LAN access on, the memory switch off, LAN access off.
# The channel change is the channels section's defaults, saved by the
# settings page: the channel commands enable the channel they save, and a
# gateway with a real channel would connect to its service. The model is one
# of a bundled provider, so that the gateway installs nothing.
#   bench/config_refresh.sh [build folder] [OpenClaw version]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.5.7}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"
use_local_gateway

status=0
python3 - "$build/quenlow-test-host" "$version" "$port" <<'PY' || status=$?
import os, re, socket, sys, threading, time

from test_host import TestHost

host_path, version, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
state = os.path.join(os.environ["HOME"], ".openclaw")
logs = os.path.join(state, "logs")
host = TestHost(host_path)
# The status as another process sees it (the page's poll shares the saving
# process in the product; here the restart in place shows all the same).
watcher = TestHost(host_path)

RELEVANT = re.compile(r"\[reload\]|http server listening|; restarting|restart mode:")


def size(name):
    try:
        return os.path.getsize(os.path.join(logs, name))
    except OSError:
        return 0


def since(name, offset):
    try:
        with open(os.path.join(logs, name), "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def reachable():
    with socket.socket() as s:
        s.settimeout(0.3)
        return s.connect_ex(("127.0.0.1", port)) == 0


def launches():
    try:
        return open(os.path.join(state, "logs", "manager.log"), encoding="utf-8").read().count(
            "[服务] 使用后台 gateway 进程启动")
    except OSError:
        return 0


def wait_ready():
    for _ in range(1800):
        if watcher.ok("get_service_status").get("running") and watcher.ok("probe_service_ready"):
            return
        time.sleep(0.1)
    raise SystemExit("the gateway did not come up within 180 s")


# The Telegram API out of reach: connections are accepted and never answered.
blackhole = socket.socket()
blackhole.bind(("127.0.0.1", 0))
blackhole.listen(64)
held = []


def swallow():
    while True:
        try:
            held.append(blackhole.accept()[0])
        except OSError:
            return


threading.Thread(target=swallow, daemon=True).start()


def measure(name, cmd, args, manager_only=False):
    wait_ready()
    time.sleep(3)  # let the gateway settle after the previous case
    out0, err0, starts0 = size("gateway.log"), size("gateway.err.log"), launches()
    answer = {}
    begin = time.perf_counter()

    def save():
        answer["value"] = host.call(cmd, args)
        answer["at"] = time.perf_counter() - begin

    saver = threading.Thread(target=save)
    saver.start()
    down_since, longest, last_back = None, 0.0, 0.0
    lines_seen, last_line_at, pids = 0, 0.0, set()
    quiet_from = None
    restarting_since, restarting_longest, final = None, 0.0, ""
    while True:
        now = time.perf_counter() - begin
        up = reachable()
        if not up and down_since is None:
            down_since = now
        if up and down_since is not None:
            longest = max(longest, now - down_since)
            last_back, down_since = now, None
        text = since("gateway.log", out0) + since("gateway.err.log", err0)
        count = sum(1 for line in text.splitlines() if RELEVANT.search(line))
        if count != lines_seen:
            lines_seen, last_line_at = count, now
        status = watcher.ok("get_service_status")
        if status.get("pid"):
            pids.add(status["pid"])
        restarting = status.get("activity") == "restarting"
        if restarting and restarting_since is None:
            restarting_since = now
        if not restarting and restarting_since is not None:
            restarting_longest = max(restarting_longest, now - restarting_since)
            restarting_since = None
        failed = status.get("activity") == "failed"
        if failed:
            final = "failed: " + str(status.get("failure"))
        settled = ("at" in answer and (up or failed) and not restarting and
                   (lines_seen > 0 or manager_only or now > 30))
        if settled:
            quiet_from = quiet_from if quiet_from is not None else now
            if now - max(quiet_from, last_line_at, last_back) >= 6:
                break
        else:
            quiet_from = None
        if now > 420:
            raise SystemExit(f"{name}: not settled within 420 s")
        time.sleep(0.1)
    saver.join()
    if down_since is not None:
        longest = max(longest, time.perf_counter() - begin - down_since)
    served = max(answer["at"], last_back, last_line_at)
    ok = answer["value"].get("ok")
    print(f"{name:<22} answer {answer['at']:6.2f} s | down {longest:6.2f} s | "
          f"starts {launches() - starts0}, listeners {len(pids)} | served {served:6.2f} s | "
          f"restarting {restarting_longest:6.2f} s | final {final or ('up' if reachable() else 'down')}"
          f"{'' if ok else ' | failed: ' + str(answer['value'].get('error'))}", flush=True)


try:
    host.ok("start_service")
    wait_ready()
    print(f"OpenClaw {version}")
    config = host.ok("get_config")
    manager = config.setdefault("meta", {}).setdefault("manager", {})
    keep_awake = manager.setdefault("preventSleep", {})
    keep_awake["enabled"] = not keep_awake.get("enabled", False)
    measure("manager-only setting", "save_config", {"config": config}, manager_only=True)
    measure("primary model", "set_primary_model", {"modelId": "anthropic/claude-opus-4-5"})
    config = host.ok("get_config")
    config.setdefault("channels", {}).setdefault("defaults", {})["groupPolicy"] = "disabled"
    measure("channel settings", "save_config", {"config": config})
    measure("memory switch", "set_memory_search_enabled", {"enabled": True})

    config = host.ok("get_config")
    config.setdefault("channels", {})["telegram"] = {
        "enabled": True,
        "botToken": "123456789:bench-" + "x" * 30,
        "apiRoot": f"http://127.0.0.1:{blackhole.getsockname()[1]}",
    }
    measure("telegram unreachable", "save_config", {"config": config})
    print(f"  (Telegram API connections held unanswered: {len(held)})", flush=True)
    config = host.ok("get_config")
    config["gateway"]["bind"] = "custom"
    config["gateway"]["customBindHost"] = "0.0.0.0"
    measure("tg: LAN on", "save_config", {"config": config})
    # The channel now runs in the new process: its clean-up is what a
    # restart in place waits for.
    measure("tg: memory switch", "set_memory_search_enabled", {"enabled": False})
    config = host.ok("get_config")
    config["gateway"]["bind"] = "loopback"
    config["gateway"].pop("customBindHost", None)
    measure("tg: LAN off", "save_config", {"config": config})
    print(f"  (Telegram API connections held unanswered: {len(held)})", flush=True)
finally:
    host.call("stop_service")
    host.close()
    watcher.close()
PY
end_local_gateway
exit $status
