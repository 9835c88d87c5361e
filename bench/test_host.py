"""The test host as the benchmarks drive it: one JSON request line per call,
answered by the line with the same id."""
import json
import subprocess


class TestHost:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.next_id = 0

    def call(self, cmd, args=None):
        """The whole answer: {"id", "ok", "value"} or {"id", "ok": false, "error"}."""
        self.next_id += 1
        request = {"id": self.next_id, "cmd": cmd, "args": args or {}}
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        while True:
            answer = json.loads(self.process.stdout.readline())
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
