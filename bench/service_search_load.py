#!/usr/bin/env python3
"""Costly searches beside the console's poll: CLIENTS threads loop one search as fast as they are answered
while the console's own request (events, first page, no search) is timed every POLL_MS; then the attack stops
and the service idles. Prints the poll's percentiles, what the searches got, and the service's resident memory
before, at its peak and after the idle time.

    bench/service_search_load.py                       # needs `make build` (or BINARY=path)
    DB=/tmp/store.db bench/service_search_load.py      # a copy of DB is used; else --seed-events EVENTS first
    SEARCH_REPEAT=5000 SEARCH_UNIT=in bench/service_search_load.py   # the search is UNIT repeated
    SEARCH_UNIT="Account " SEARCH_REPEAT=32 VARY=1 bench/service_search_load.py
        # VARY=1: each request's search is a slice of that text of its own (another start, up to 56 characters
        # shorter), hundreds of different searches, so the totals the service keeps rarely serve one

Run it in a private network namespace on a shared machine (unshare -rn ...). Stops by itself.
"""
import http.client
import os
import random
import re
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

binary = os.environ.get("BINARY", os.path.join(os.environ.get("BUILD", "build"), "bin", "quellwatch-service"))
events = int(os.environ.get("EVENTS", "300000"))
clients = int(os.environ.get("CLIENTS", "8"))
attack_seconds = float(os.environ.get("SECONDS", "60"))
idle_seconds = float(os.environ.get("IDLE_SECONDS", "15"))
poll_ms = float(os.environ.get("POLL_MS", "200"))
unit = os.environ.get("SEARCH_UNIT", "in")
search = unit * int(os.environ.get("SEARCH_REPEAT", "5000"))
vary = os.environ.get("VARY", "0") == "1"
POLL = "/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc"


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


with tempfile.TemporaryDirectory() as work:
    db = os.path.join(work, "bench.db")
    arguments = [binary, "--db", db, "--port", "0"]
    if os.environ.get("DB"):
        shutil.copyfile(os.environ["DB"], db)
    else:
        arguments += ["--seed-events", str(events)]
    server = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)", server.stdout.readline()).group(1))
        done = threading.Event()
        outcomes = {}
        lock = threading.Lock()

        def request(connection, target):
            started = time.perf_counter()
            connection.request("GET", target, headers={"Host": f"127.0.0.1:{port}"})
            answer = connection.getresponse()
            answer.read()
            return answer.status, (time.perf_counter() - started) * 1000

        def attacker():
            target = "/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc&search=" + urllib.parse.quote(search)
            connection = None
            while not done.is_set():
                if vary:
                    start = random.randrange(len(unit))
                    text = (unit * (len(search) // len(unit) + 2))[start:start + len(search) - random.randrange(57)]
                    target = target[:target.index("&search=") + 8] + urllib.parse.quote(text)
                try:
                    connection = connection or http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                    status, ms = request(connection, target)
                except (OSError, http.client.HTTPException):
                    status, ms = "closed", 0
                    connection = None
                with lock:
                    outcomes.setdefault(status, []).append(ms)

        polls = []
        warm = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        for _ in range(20):
            request(warm, POLL)
        warm.close()
        before = resident_kib(server.pid)
        peak = before
        threads = [threading.Thread(target=attacker, daemon=True) for _ in range(clients)]
        for thread in threads:
            thread.start()
        end = time.monotonic() + attack_seconds
        poller = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        failed_polls = 0
        while time.monotonic() < end:
            started = time.perf_counter()
            try:
                status, ms = request(poller, POLL)
            except (OSError, http.client.HTTPException):
                status, ms = "failed", (time.perf_counter() - started) * 1000
                poller = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            if status != 200:
                failed_polls += 1
            polls.append(ms)
            peak = max(peak, resident_kib(server.pid))
            time.sleep(poll_ms / 1000)
        done.set()
        for thread in threads:
            thread.join()
        at_end = resident_kib(server.pid)
        time.sleep(idle_seconds)
        after = resident_kib(server.pid)
        print(f"search: {len(search)} characters ({search[:12]}...{', varied' if vary else ''}), "
              f"{clients} clients, {attack_seconds:.0f} s")
        print("| poll requests | median ms | p95 ms | p99 ms | max ms |")
        print("|---:|---:|---:|---:|---:|")
        print(f"| {len(polls)} | {percentile(polls, .5):.1f} | {percentile(polls, .95):.1f} | "
              f"{percentile(polls, .99):.1f} | {max(polls):.1f} |")
        print(f"polls not answered 200 (counted above with their time to failure): {failed_polls}")
        for status, times in sorted(outcomes.items(), key=lambda item: str(item[0])):
            print(f"searches answered {status}: {len(times)}, median {percentile(times, .5):.0f} ms, "
                  f"max {max(times):.0f} ms")
        print(f"resident memory KiB: before {before}, peak {peak}, at the attack's end {at_end}, "
              f"{idle_seconds:.0f} s idle later {after}")
    finally:
        server.terminate()
        server.wait()
