#!/usr/bin/env python3
"""Sequential round trips through build/quenlow-test-host: one request, wait for
its answer, next request. Prints the total and the mean per call.

    python3 bench/test_host_roundtrip.py [build/quenlow-test-host] [calls]
"""
import json
import subprocess
import sys
import time

host = sys.argv[1] if len(sys.argv) > 1 else "build/quenlow-test-host"
calls = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000

proc = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
stdin, stdout = proc.stdin, proc.stdout
start = time.perf_counter()
for i in range(calls):
    stdin.write(b'{"id":%d,"cmd":"get_client_version","args":{}}\n' % i)
    stdin.flush()
    answer = json.loads(stdout.readline())
    if answer != {"id": i, "ok": True, "value": "0.0.19"}:
        sys.exit(f"unexpected answer: {answer}")
elapsed = time.perf_counter() - start
stdin.close()
proc.wait()
print(f"{calls} sequential get_client_version calls: {elapsed:.3f} s "
      f"({elapsed / calls * 1e6:.1f} us per call)")
