#!/usr/bin/env python3
"""Stand-in front door under idle and slow connections: ordinary requests timed while N idle connections (sending
nothing) and M slow ones (one header byte every 200 ms) are open. Starts the stand-in on a free port with an
empty database and stops it at the end; about 15 seconds.

    bench/service_front_door.py                 # needs `make build` (or BINARY=path)
    IDLE=100 SLOW=32 RUNS=500 bench/service_front_door.py
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

binary = os.environ.get("BINARY", os.path.join(os.environ.get("BUILD", "build"), "bin", "quellwatch-service"))
idle_count = int(os.environ.get("IDLE", "100"))
slow_count = int(os.environ.get("SLOW", "32"))
runs = int(os.environ.get("RUNS", "500"))

with tempfile.TemporaryDirectory() as work:
    server = subprocess.Popen([binary, "--db", os.path.join(work, "bench.db"), "--port", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)", server.stdout.readline()).group(1))
        host = f"127.0.0.1:{port}"

        def connect():
            return socket.create_connection(("127.0.0.1", port))

        def timed_request():
            started = time.perf_counter()
            with connect() as s:
                s.sendall(f"GET /api/events?page=1&pageSize=10 HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n"
                          .encode())
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
            assert answer.startswith(b"HTTP/1.1 200"), answer[:80]
            return (time.perf_counter() - started) * 1000

        def percentiles(label, values):
            values.sort()
            pick = lambda p: values[min(len(values) - 1, int(len(values) * p))]
            print(f"| {label} | {len(values)} | {pick(0.5):.2f} | {pick(0.95):.2f} | {pick(0.99):.2f} | {values[-1]:.2f} |")

        print("| connections open besides | requests | median ms | p95 ms | p99 ms | max ms |")
        print("|---|---:|---:|---:|---:|---:|")
        percentiles("none", [timed_request() for _ in range(runs)])

        idle = [connect() for _ in range(idle_count)]
        slow = [connect() for _ in range(slow_count)]
        for s in slow:
            s.sendall(f"GET /api/events HTTP/1.1\r\nHost: {host}\r\nX-Slow: ".encode())
        done = threading.Event()

        def trickle():
            while not done.is_set():
                for s in slow:
                    try:
                        s.send(b"s")
                    except OSError:
                        pass
                time.sleep(0.2)

        trickler = threading.Thread(target=trickle)
        trickler.start()
        time.sleep(0.5)
        percentiles(f"{idle_count} idle + {slow_count} slow", [timed_request() for _ in range(runs)])
        done.set()
        trickler.join()
        for s in idle + slow:
            s.close()
    finally:
        server.terminate()
        server.wait()
