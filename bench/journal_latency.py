#!/usr/bin/env python3
"""Detection latency on the journal path: a failed login's journal entry to its anomaly in GET /api/anomalies.

  python3 bench/journal_latency.py      # 60 repetitions, about half a minute; TRIALS=10 for a quick look

systemd-journal-remote runs for the whole bench with its export-format input on a pipe and writes one journal file
in a temporary directory; the real service follows that directory (its own settings file: that directory only, no
file watching, the failed-login threshold pinned). Each repetition takes a fresh source address and user name:
THRESHOLD - 1 "Failed password" entries of sshd (as root: _COMM=sshd, _UID=0), waited for in GET /api/events, then
the entry that crosses the threshold, timed from the moment before its bytes go into the pipe to:
  - in the file: the journal file's header counts one more entry (journal-remote's part; the header is read with
    pread about every 0.1 ms);
  - logged: the time stamp of the service's "detection:" log line for that address (the service's clock, to the
    millisecond; written after the anomaly's transaction commits);
  - in the API: GET /api/anomalies, polled every POLL_MS (5) from the moment the entry is in the file, counts one
    more. Nothing is subtracted: the figure holds up to one poll period and the request itself.

Environment: SERVICE (default build-service/bin/quellwatch-service), JOURNAL_REMOTE, TRIALS (60), THRESHOLD (5),
POLL_MS (5). The service listens on a free port on 127.0.0.1; everything stops by itself (every wait is bounded) and
the temporary directory is removed.
"""
import datetime, http.client, json, os, re, struct, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("SERVICE", os.path.join(HERE, "../build-service/bin/quellwatch-service"))
JOURNAL_REMOTE = os.environ.get("JOURNAL_REMOTE", "/lib/systemd/systemd-journal-remote")
TRIALS = int(os.environ.get("TRIALS", "60"))
THRESHOLD = int(os.environ.get("THRESHOLD", "5"))
POLL_S = float(os.environ.get("POLL_MS", "5")) / 1000
BOOT_ID = "9a3c51e07d2b4f6e8c1d2e3f4a5b6c7d"
# Offset of the entry count in a journal file's header (after signature, flags, state, four ids and the eleven
# 64-bit sizes and offsets before it).
N_ENTRIES_OFFSET = 152
WAIT_LIMIT_S = 10


def export_entry(comm, message, facility):
    """One entry in journal export text, stamped now, with the fields journald itself would set for a root process."""
    return (f"__REALTIME_TIMESTAMP={time.time_ns() // 1000}\n__MONOTONIC_TIMESTAMP={time.monotonic_ns() // 1000}\n"
            f"_BOOT_ID={BOOT_ID}\n_HOSTNAME=bench-host\n_COMM={comm}\n_UID=0\n_PID=4242\n"
            f"SYSLOG_FACILITY={facility}\nMESSAGE={message}\n\n").encode()


def failed_password(trial, attempt):
    address = "198.51.%d.%d" % (100 + trial // 250, trial % 250 + 1)
    line = "Failed password for invalid user bench%d from %s port %d ssh2" % (trial, address, 40000 + attempt)
    return address, export_entry("sshd", line, 4)


class Api:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)

    def newest(self, table):
        self.conn.request("GET", "/api/%s?page=1&pageSize=1&sortBy=timestamp&sortDir=desc" % table)
        return json.loads(self.conn.getresponse().read())

    def count(self, table):
        return self.newest(table)["totalCount"]


def wait_until(done, what, period):
    began = time.monotonic()
    while not done():
        if time.monotonic() - began > WAIT_LIMIT_S:
            raise RuntimeError("gave up after %d s waiting for %s" % (WAIT_LIMIT_S, what))
        time.sleep(period)


def percentiles(samples):
    s = sorted(samples)
    at = lambda q: s[min(len(s) - 1, int(q * len(s)))] * 1000
    return "median %6.1f ms, p95 %6.1f ms, max %6.1f ms" % (at(0.5), at(0.95), s[-1] * 1000)


def log_stamps(log_path):
    """Address -> the service's own time stamp (Unix seconds) of its detection line for that address."""
    stamps = {}
    with open(log_path) as f:
        for line in f:
            found = re.match(r"(\S+) detection: .* for address (\S+) ", line)
            if found:
                at = datetime.datetime.fromisoformat(found.group(1).replace("Z", "+00:00")).timestamp()
                stamps.setdefault(found.group(2), at)
    return stamps


def main():
    for program in (BINARY, JOURNAL_REMOTE):
        if not os.access(program, os.X_OK):
            sys.exit("no %s (build the service: cmake --build build-service --target quellwatch-service; "
                     "journal-remote: package systemd-journal-remote)" % program)
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    with tempfile.TemporaryDirectory() as work:
        journal_dir = os.path.join(work, "journal")
        os.makedirs(journal_dir)
        journal_file = os.path.join(journal_dir, "remote.journal")
        remote = subprocess.Popen([JOURNAL_REMOTE, "--output=" + journal_file, "-"], stdin=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        service = None
        try:
            # The file exists, holding one entry of a program the service skips, before the service starts: creating
            # it (with its fsyncs) is not part of any figure.
            remote.stdin.write(export_entry("cron", "(root) CMD (true)", 9))
            remote.stdin.flush()
            wait_until(lambda: os.path.exists(journal_file) and os.path.getsize(journal_file) > N_ENTRIES_OFFSET + 8,
                       "journal-remote's file", 0.01)
            journal = os.open(journal_file, os.O_RDONLY)
            entries = lambda: struct.unpack("<Q", os.pread(journal, 8, N_ENTRIES_OFFSET))[0]
            wait_until(lambda: entries() >= 1, "the first entry in the file", 0.01)

            settings_path = os.path.join(work, "settings.json")
            with open(os.open(settings_path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
                json.dump({"journal": {"local": False, "directories": [journal_dir]},
                           "files": {"enabled": False},
                           "detection": {"pinned": {"maxFailedLogins": THRESHOLD}}}, f)
            log_path = os.path.join(work, "service.log")
            service = subprocess.Popen([BINARY, "--port", "0", "--db", os.path.join(work, "service.db"),
                                        "--settings", settings_path],
                                       stdout=subprocess.PIPE, stderr=open(log_path, "w"), text=True)
            port = int(re.search(r":(\d+)", service.stdout.readline()).group(1))
            wait_until(lambda: "caught up" in open(log_path).read(), "the reader to catch up", 0.02)
            api = Api(port)

            in_file, logged, in_api, sent_at = [], [], [], {}
            for trial in range(TRIALS):
                events = api.count("events")
                for attempt in range(THRESHOLD - 1):
                    remote.stdin.write(failed_password(trial, attempt)[1])
                    remote.stdin.flush()
                wait_until(lambda: api.count("events") >= events + THRESHOLD - 1, "the entries below the threshold",
                           POLL_S)
                anomalies = api.count("anomalies")
                time.sleep(0.05)  # let the reader settle back into its wait

                address, entry = failed_password(trial, THRESHOLD - 1)
                before_file = entries()
                sent_at[address] = time.time()
                began = time.monotonic()
                remote.stdin.write(entry)
                remote.stdin.flush()
                wait_until(lambda: entries() > before_file, "journal-remote to write the entry", 0.0001)
                in_file.append(time.monotonic() - began)
                wait_until(lambda: api.count("anomalies") > anomalies, "the anomaly in the API", POLL_S)
                in_api.append(time.monotonic() - began)
                newest = api.newest("anomalies")["items"][0]
                if ("address %s " % address) not in json.dumps(newest):
                    raise RuntimeError("the newest anomaly is not about %s: %s" % (address, newest))
                time.sleep(0.05)

            time.sleep(0.2)
            stamps = log_stamps(log_path)
            logged = [stamps[a] - sent_at[a] for a in sent_at if a in stamps]
            total = api.count("anomalies")
            os.close(journal)
        finally:
            if service:
                service.terminate()
                service.wait(timeout=30)
            remote.stdin.close()
            remote.wait(timeout=30)

    print("%d repetitions, threshold %d failed logins, API polled every %.0f ms; %d anomalies recorded"
          % (TRIALS, THRESHOLD, POLL_S * 1000, total))
    print("written into the pipe -> entry in the journal file (journal-remote): %s" % percentiles(in_file))
    if logged:
        print("written into the pipe -> the service's detection log line:       %s (%d of %d lines found)"
              % (percentiles(logged), len(logged), TRIALS))
    print("written into the pipe -> anomaly in GET /api/anomalies:           %s" % percentiles(in_api))
    service_part = [a - f for a, f in zip(in_api, in_file)]
    print("entry in the journal file -> anomaly in GET /api/anomalies:       %s" % percentiles(service_part))
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
