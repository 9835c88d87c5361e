"""The test host as the benchmarks drive it: one JSON request line per call,
answered by the line with the same id."""
import json
import statistics
import subprocess
import time


class TestHost:
    def __init__(self, path, wrapper=(), log=subprocess.DEVNULL):
        """`wrapper`: a command the host runs under (e.g. /usr/bin/time -v -o FILE);
        `log`: where its log lines go."""
        # Bytes, not text: a text-mode readline takes about a second for a
        # 35 MB answer line, which would be counted as the host's time.
        self.process = subprocess.Popen([*wrapper, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log)
        self.next_id = 0

    def call(self, cmd, args=None):
        """The whole answer: {"id", "ok", "value"} or {"id", "ok": false, "error"}."""
        self.next_id += 1
        request = {"id": self.next_id, "cmd": cmd, "args": args or {}}
        start = time.perf_counter()
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            # Until the answer is in, before this side parses it.
            self.answered_after = time.perf_counter() - start
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                return answer

    def ok(self, cmd, args=None):
        """The value of an answer that must succeed; the run stops on a failure."""
        answer = self.call(cmd, args)
        if not answer.get("ok"):
            raise SystemExit(f"{cmd}: {answer.get('error')}")
        return answer["value"]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def race_with_openclaw(host, cmd, openclaw_args, runs):
    """Times `cmd` through the test host against `openclaw <openclaw_args>`,
    alternated so that a busy moment of the machine weighs on both alike.
    Prints both medians; returns the last answer of `cmd`."""
    ours, theirs, answer = [], [], None
    for _ in range(runs):
        start = time.perf_counter()
        answer = host.ok(cmd)
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        done = subprocess.run(["openclaw", *openclaw_args], capture_output=True, text=True)
        theirs.append(time.perf_counter() - start)
        if done.returncode != 0:
            raise SystemExit(f"openclaw {' '.join(openclaw_args)}: {done.stderr.strip()[-400:]}")
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"{cmd}: median {a * 1e3:.2f} ms (min {min(ours) * 1e3:.2f}, max {max(ours) * 1e3:.2f})")
    print(f"openclaw {' '.join(openclaw_args)}: median {b * 1e3:.0f} ms "
          f"(min {min(theirs) * 1e3:.0f}, max {max(theirs) * 1e3:.0f})")
    print(f"openclaw takes {b / a:.2f}x the time of {cmd}")
    return answer
