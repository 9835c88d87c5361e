#!/usr/bin/env bash
# How long each page waits for its first content: the reads its first render
# waits for (the page hooks' loads), sent together as the page sends them,
# through the test host, on a real release and a hand-written openclaw.json
# (comments, ${ENV} keys, a restricted plugins.allow, the roster in the form
# the release keeps it). Each round starts a new host, as a new window does
# (its start-up, which a window takes before it shows, is not counted),
# with the manager's caches as an earlier run left them ("new window"), then
# visits the page again in the same host ("again"); one round before them
# starts with no cache at all ("first ever"). Prints, per page, the median
# time until every read its content waits on has answered, and each read's median.
# With "open" as the fourth argument the file has no plugins.allow: then the
# window's start-up reads nothing that asks the release's version.
#   bench/page_reads.sh [build folder] [OpenClaw version] [rounds] [allow|open]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
version=${2:-2026.9.6}
rounds=${3:-5}
plugins=${4:-allow}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
install=$(bash "$here/../tests/integration/setup-openclaw.sh" "$version" | tail -n 1)

source "$here/scratch_home.sh"

use_managed_install "$install"

python3 - "$build/quenlow-test-host" "$rounds" "$version" "$plugins" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

host_path, rounds, version, plugins = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
home = os.environ["HOME"]
state = os.path.join(home, ".openclaw")
port = json.load(open(os.path.join(state, "openclaw.json")))["gateway"]["port"]

if version >= "2026.9":
    roster = """  agents: {
    defaults: { workspace: "~/.openclaw/workspace", model: { primary: "deepseek/deepseek-chat" } },
    entries: {
      main: { name: "Main" },
      work: { name: "Work", workspace: "~/work-agent" }, // the office one
    },
  },"""
else:
    roster = """  agents: {
    defaults: { workspace: "~/.openclaw/workspace", model: { primary: "deepseek/deepseek-chat" } },
    list: [
      { id: "main", default: true },
      { id: "work", name: "Work", workspace: "~/work-agent" }, // the office one
    ],
  },"""
open(os.path.join(state, "openclaw.json"), "w").write(f"""// My OpenClaw, edited by hand.
{{
  gateway: {{ mode: "local", port: {port}, bind: "loopback",
             auth: {{ mode: "token", token: "${{OPENCLAW_GATEWAY_TOKEN}}" }} }},
  models: {{
    mode: "merge",
    providers: {{
      deepseek: {{
        baseUrl: "https://api.deepseek.com/v1",
        apiKey: "${{DEEPSEEK_API_KEY}}",
        api: "openai-completions",
        models: [{{ id: "deepseek-chat", name: "DeepSeek Chat" }}, {{ id: "deepseek-reasoner", name: "R1" }}],
      }},
      moonshot: {{
        baseUrl: "https://api.moonshot.cn/v1",
        apiKey: "sk-moonshot-0000",
        api: "openai-completions",
        models: [{{ id: "kimi-k2-0905-preview", name: "Kimi K2" }}],
      }},
    }},
  }},
{roster}
  channels: {{
    telegram: {{ enabled: true, accounts: {{ default: {{ botToken: "123456:ABCDEF" }} }}, defaultAccount: "default" }},
    feishu: {{ enabled: true, appId: "cli_a1", appSecret: "${{FEISHU_APP_SECRET}}" }},
  }},
{'  plugins: { allow: ["telegram", "feishu"] },' if plugins == "allow" else ""}
  tools: {{ allow: ["group:fs", "group:web"] }},
  ui: {{ seamColor: "#ff6600" }}, // not the manager's business
}}
""")
with open(os.path.join(state, ".env"), "w") as env:
    env.write("DEEPSEEK_API_KEY=sk-deepseek-0000\nFEISHU_APP_SECRET=secret\nOPENCLAW_GATEWAY_TOKEN=tok\n")

# The reads each page's first render waits for; the others it sends at once
# too (the frame's banner asks for the file's issues on every page change).
pages = {
    "ai": (["get_official_providers", "get_ai_config"], ["get_config_issues"]),
    "settings": (["get_system_info", "get_config", "plugin:autostart|is_enabled"],
                 ["get_managed_file_lock_status", "get_storage_cleanup_overview", "get_config_issues"]),
    "channels": (["get_channels_config"], ["check_feishu_plugin", "get_config_issues"]),
    "agents": (["get_agents_list", "get_ai_config", "get_channels_config", "get_config"],
               ["get_config_issues"]),
}


class Host:
    def __init__(self):
        self.log = open(os.path.join(os.environ["TMPDIR"], "host.log"), "ab")
        self.process = subprocess.Popen([host_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log)
        self.next_id = 0
        # Ready when it answers: a window takes its start-up (the protected
        # files' registry and so on) before the page is shown, and so does the
        # host before it reads a call. The start-up is not the page's wait.
        self.process.stdin.write(b'{"id":0,"cmd":"bench-ready","args":{}}\n')
        self.process.stdin.flush()
        while json.loads(self.process.stdout.readline()).get("id") != 0:
            pass

    def visit(self, commands):
        """Sends every command at once; answers {command: seconds until its answer}."""
        sent = {}
        start = time.perf_counter()
        for cmd in commands:
            self.next_id += 1
            sent[self.next_id] = cmd
            self.process.stdin.write((json.dumps({"id": self.next_id, "cmd": cmd, "args": {}}) + "\n").encode())
        self.process.stdin.flush()
        times = {}
        while len(times) < len(sent):
            answer = json.loads(self.process.stdout.readline())
            if answer.get("id") in sent:
                cmd = sent[answer["id"]]
                times[cmd] = time.perf_counter() - start
                if not answer.get("ok"):
                    raise SystemExit(f"{cmd}: {answer.get('error')}")
        return times

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.log.close()


def visit_page(first_content, others, cache):
    """One new window on the page, then the page again: the times of both visits."""
    if not cache:
        shutil.rmtree(os.path.join(state, "cache"), ignore_errors=True)
    host = Host()
    new = host.visit(first_content + others)
    again = host.visit(first_content + others)
    host.close()
    return new, again


ms = lambda s: f"{s * 1e3:8.1f}"
print(f"OpenClaw {version}, plugins.allow {'set' if plugins == 'allow' else 'absent'}; {rounds} rounds per page; load average {os.getloadavg()[0]:.1f} "
      f"on {os.cpu_count()} cores")
print(f"{'page':10} {'first ever':>11} {'new window':>11} {'again':>8}   (ms until the first content's reads answered)")
details = []
for page, (first_content, others) in pages.items():
    first_ever, _ = visit_page(first_content, others, cache=False)
    news, agains = [], []
    for _ in range(rounds):
        new, again = visit_page(first_content, others, cache=True)
        news.append(new)
        agains.append(again)
    content = lambda times: max(times[c] for c in first_content)
    print(f"{page:10} {ms(content(first_ever))}    {ms(statistics.median(map(content, news)))}    "
          f"{ms(statistics.median(map(content, agains)))}")
    for cmd in first_content + others:
        details.append((page, cmd, cmd in first_content, first_ever[cmd],
                        statistics.median(t[cmd] for t in news), statistics.median(t[cmd] for t in agains)))
print()
print(f"{'page':10} {'read':32} {'first ever':>11} {'new window':>11} {'again':>8}")
for page, cmd, gates, first, new, again in details:
    mark = "" if gates else "  (beside)"
    print(f"{page:10} {cmd:32} {ms(first)}    {ms(new)}    {ms(again)}{mark}")
PY
