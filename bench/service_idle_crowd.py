#!/usr/bin/env python3
"""Idle connections beside the console's poll: SOCKETS connections that each send one request, read its answer
and then sit idle (kept alive), every one reopened as soon as the service closes it, while the console's own
request (events, first page) is timed every POLL_MS on a new connection each. Starts the service on a free port
with the demo data and stops it at the end; about SECONDS + 10 seconds.

    bench/service_idle_crowd.py                         # needs `make build` (or BINARY=path)
    SOCKETS=300 SECONDS=30 SILENT=1 bench/service_idle_crowd.py   # SILENT=1: the crowd sends nothing at all

Run it in a private network namespace on a shared machine (unshare -rn ...); it opens SOCKETS + a few
descriptors, so `ulimit -n` must allow that. Stops by itself.
"""
import os
import re
import selectors
import socket
import subprocess
import tempfile
import threading
import time

binary = os.environ.get("BINARY", os.path.join(os.environ.get("BUILD", "build"), "bin", "quellwatch-service"))
sockets = int(os.environ.get("SOCKETS", "300"))
seconds = float(os.environ.get("SECONDS", "30"))
poll_ms = float(os.environ.get("POLL_MS", "200"))
silent = os.environ.get("SILENT", "0") == "1"
POLL = "/api/events?page=1&pageSize=10&sortBy=timestamp&sortDir=desc"


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


with tempfile.TemporaryDirectory() as work:
    server = subprocess.Popen([binary, "--db", os.path.join(work, "bench.db"), "--port", "0", "--seed-demo"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)", server.stdout.readline()).group(1))
        head = f"GET {POLL} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        done = threading.Event()
        reopened = [0]

        def crowd():
            selector = selectors.DefaultSelector()

            def open_one():
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", port))
                selector.register(s, selectors.EVENT_WRITE if not silent else selectors.EVENT_READ, "connecting")

            for _ in range(sockets):
                open_one()
            while not done.is_set():
                for key, _ in selector.select(timeout=0.1):
                    s = key.fileobj
                    if key.data == "connecting":
                        try:
                            s.send(head)
                            selector.modify(s, selectors.EVENT_READ, "reading")
                            continue
                        except OSError:
                            pass
                    else:
                        try:
                            if s.recv(65536):
                                continue  # the answer; then the connection sits idle
                        except OSError:
                            pass
                    selector.unregister(s)
                    s.close()
                    reopened[0] += 1
                    open_one()
            for key in list(selector.get_map().values()):
                key.fileobj.close()

        def timed_poll():
            started = time.perf_counter()
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(f"GET {POLL} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
                    answer = b""
                    while chunk := s.recv(65536):
                        answer += chunk
                ok = answer.startswith(b"HTTP/1.1 200")
            except OSError:
                ok = False
            return ok, (time.perf_counter() - started) * 1000

        alone = [timed_poll()[1] for _ in range(50)]
        attacker = threading.Thread(target=crowd, daemon=True)
        attacker.start()
        time.sleep(1)
        polls, failed = [], 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ok, ms = timed_poll()
            polls.append(ms)
            failed += 0 if ok else 1
            time.sleep(poll_ms / 1000)
        done.set()
        attacker.join()
        print(f"{sockets} {'silent' if silent else 'idle kept-alive'} connections reopened as soon as closed, "
              f"{seconds:.0f} s; the service closed {reopened[0]} of them")
        print("| poll on a new connection | requests | failed | median ms | p95 ms | max ms |")
        print("|---|---:|---:|---:|---:|---:|")
        print(f"| alone | {len(alone)} | 0 | {percentile(alone, .5):.1f} | {percentile(alone, .95):.1f} | "
              f"{max(alone):.1f} |")
        print(f"| beside the crowd | {len(polls)} | {failed} | {percentile(polls, .5):.1f} | "
              f"{percentile(polls, .95):.1f} | {max(polls):.1f} |")
    finally:
        server.terminate()
        server.wait()
