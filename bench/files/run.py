#!/usr/bin/env python3
"""File source and detection benchmarks for quellwatch-service (run as root, for fanotify).

  python3 bench/files/run.py flood    # 10,000 creations in a watched tree: all recorded? how long?
  python3 bench/files/run.py latency  # a file deletion to its anomaly in GET /api/anomalies, 60 times
  python3 bench/files/run.py idle     # CPU and RSS over 60 s watching the default roots, nothing happening

Each run starts its own service on a free port with a fresh database in a temporary directory.
"""
import http.client, json, os, re, subprocess, sys, tempfile, time

BINARY = os.environ.get("SERVICE", os.path.join(os.path.dirname(__file__), "../../build-service/bin/quellwatch-service"))


def start(work, settings, extra=()):
    path = os.path.join(work, "service.json")
    with open(path, "w") as f:
        json.dump(settings, f)
    os.chmod(path, 0o600)
    log = open(os.path.join(work, "service.log"), "w+")
    proc = subprocess.Popen([BINARY, "--port", "0", "--db", os.path.join(work, "service.db"), "--settings", path, *extra],
                            stdout=subprocess.PIPE, stderr=log, text=True)
    port = int(re.search(r":(\d+)", proc.stdout.readline()).group(1))
    return proc, port


def get(port, target):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", target)
    body = conn.getresponse().read()
    conn.close()
    return json.loads(body)


def wait_scanned(port):
    while get(port, "/api/status")["sources"][0].get("rescans", 0) < 1:
        time.sleep(0.05)


def count(port, table, search=""):
    query = "page=1&pageSize=1&sortBy=timestamp&sortDir=desc" + ("&search=" + search if search else "")
    return get(port, "/api/%s?%s" % (table, query))["totalCount"]


def flood(files=10000):
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "flood"))
        proc, port = start(work, {"files": {"defaultRoots": False, "roots": [root]},
                                  "detection": {"pinned": {"maxFileCreates": 1000000}}})
        try:
            wait_scanned(port)
            began = time.monotonic()
            for i in range(files):
                open(os.path.join(root, "flood", "f%05d" % i), "w").close()
            written = time.monotonic()
            needle = "%2Fflood%2Ff"
            while count(port, "events", needle) < files and time.monotonic() - began < 300:
                time.sleep(0.05)
            done = time.monotonic()
            recorded = count(port, "events", needle)
            time.sleep(2)
            status = get(port, "/api/status")["sources"][0]
            print("created %d files in %.2f s; %d recorded (none lost: %s) %.2f s after the first creation; "
                  "problems: %s" % (files, written - began, recorded, recorded == files, done - began,
                                    status["problems"]))
            print("doubled:", count(port, "events", needle) - files)
        finally:
            proc.terminate()
            proc.wait()


def latency(trials=60):
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        os.makedirs(root)
        for i in range(trials):
            open(os.path.join(root, "f%d" % i), "w").close()
        # Every deletion crosses a threshold of 1 and nothing cools down: one anomaly per deletion.
        proc, port = start(work, {"files": {"defaultRoots": False, "roots": [root]},
                                  "detection": {"cooldownSeconds": 0, "pinned": {"maxFileDeletes": 1}}})
        try:
            wait_scanned(port)
            times = []
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            target = "/api/anomalies?page=1&pageSize=1&sortBy=timestamp&sortDir=desc"
            for i in range(trials):
                conn.request("GET", target)
                before = json.loads(conn.getresponse().read())["totalCount"]
                began = time.monotonic()
                os.unlink(os.path.join(root, "f%d" % i))
                while True:
                    conn.request("GET", target)
                    if json.loads(conn.getresponse().read())["totalCount"] > before:
                        break
                    time.sleep(0.002)
                times.append(time.monotonic() - began)
                time.sleep(0.05)
            times.sort()
            p = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
            print("deletion to anomaly in the API, %d trials: median %.1f ms, p95 %.1f ms, max %.1f ms"
                  % (trials, p(0.5), p(0.95), times[-1] * 1000))
        finally:
            proc.terminate()
            proc.wait()


def idle(seconds=60):
    with tempfile.TemporaryDirectory() as work:
        proc, port = start(work, {})
        try:
            began = time.monotonic()
            wait_scanned(port)
            print("start-up scan of the default roots: %.1f s" % (time.monotonic() - began))
            time.sleep(5)
            ticks = os.sysconf("SC_CLK_TCK")

            def cpu():
                fields = open("/proc/%d/stat" % proc.pid).read().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / ticks

            first, at = cpu(), time.monotonic()
            time.sleep(seconds)
            used, span = cpu() - first, time.monotonic() - at
            rss = [l for l in open("/proc/%d/status" % proc.pid) if l.startswith("VmRSS")][0].split()[1]
            status = get(port, "/api/status")["sources"][0]
            print("idle %d s: %.2f %% of a core, RSS %.1f MB, method %s, problems %s"
                  % (seconds, 100 * used / span, int(rss) / 1024, status["method"], status["problems"]))
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    {"flood": flood, "latency": latency, "idle": idle}[sys.argv[1]]()
