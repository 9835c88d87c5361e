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


class FreshCall:
    """One call in a test host of its own under /usr/bin/time -v: `seconds`,
    `peak_mb` (the host's peak resident memory), `ended` (its exit status, or
    the signal that ended it) and `answer` (the answer line, empty without
    one); `timed_out` when no answer came within `limit` seconds."""

    def __init__(self, host_path, cmd, args, limit, scratch):
        import os, re
        peak_file = os.path.join(scratch, "time.txt")
        request = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
        start = time.perf_counter()
        self.timed_out = False
        try:
            done = subprocess.run(["/usr/bin/time", "-v", "-o", peak_file, host_path],
                                  input=request.encode(), capture_output=True, timeout=limit)
        except subprocess.TimeoutExpired:
            self.timed_out = True
            return
        self.seconds = time.perf_counter() - start
        report = open(peak_file).read()
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
        self.peak_mb = int(peak.group(1)) / 1024
        ended = re.search(r"(Command terminated by signal \d+|Exit status: \d+)", report)
        self.ended = ended.group(1) if ended else ""
        # Events may come before the answer.
        self.answer = next((line for line in done.stdout.split(b"\n")
                            if line.startswith(b'{"id":1,')), b"")
