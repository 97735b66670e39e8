#!/usr/bin/env python3
"""Detection on the journal path, with entries written live while the service follows the journal.

  python3 bench/journal_latency.py               # latency: 60 repetitions, about ten seconds
  python3 bench/journal_latency.py catch-up      # failed logins that arrive while the reader catches up
  python3 bench/journal_latency.py new-file      # historyDays 0, entries in a journal file that appears later

systemd-journal-remote runs with its export-format input on a pipe and writes one journal file in a temporary
directory; the real service follows that directory (its own settings file: that directory only, no file watching,
the failed-login threshold pinned). Entries are sshd's as journald records them for a root process
(_EXE=/usr/sbin/sshd, _COMM=sshd, _UID=0).

latency: each repetition takes a fresh source address and user name: THRESHOLD - 1 "Failed password" entries,
waited for in GET /api/events, then the entry that crosses the threshold, timed from the moment before its bytes go
into the pipe to:
  - in the file: the journal file's header counts one more entry (journal-remote's part; the header is read with
    pread about every 0.1 ms);
  - logged: the time stamp of the service's "detection:" log line for that address (the service's clock, to the
    millisecond; written after the anomaly's transaction commits);
  - in the API: GET /api/anomalies, polled every POLL_MS (5) from the moment the entry is in the file, counts one
    more, and its newest anomaly names the address. Nothing is subtracted: the figure holds up to one poll period
    and the request itself.
With BURST=1 the THRESHOLD entries go into the pipe back to back (as sshd logs a burst of guesses) and the last is
timed the same way. An entry not read within STALL_S (10 s, past the reader's own 5 s wake) counts as a miss, shown
as "> 10 s"; one more entry, from an address the settings allow, then lets the run go on.

Environment: SERVICE (default build-service/bin/quellwatch-service), JOURNAL_REMOTE, TRIALS (60), THRESHOLD (5),
POLL_MS (5), BURST (0), HISTORY (catch-up: entries already in the journal, 50000). The service listens on a free
port on 127.0.0.1; everything stops by itself (every wait is bounded) and the temporary directories are removed.
"""
import datetime, http.client, json, os, re, struct, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("SERVICE", os.path.join(HERE, "../build-service/bin/quellwatch-service"))
JOURNAL_REMOTE = os.environ.get("JOURNAL_REMOTE", "/lib/systemd/systemd-journal-remote")
TRIALS = int(os.environ.get("TRIALS", "60"))
THRESHOLD = int(os.environ.get("THRESHOLD", "5"))
POLL_S = float(os.environ.get("POLL_MS", "5")) / 1000
BURST = os.environ.get("BURST", "0") == "1"
HISTORY = int(os.environ.get("HISTORY", "50000"))
BOOT_ID = "9a3c51e07d2b4f6e8c1d2e3f4a5b6c7d"
# Offset of the entry count in a journal file's header (after signature, flags, state, four ids and the eleven
# 64-bit sizes and offsets before it).
N_ENTRIES_OFFSET = 152
WAIT_LIMIT_S = 10
# Longer than the reader's own fallback wake (5 s), so an entry not read by then is not read until another comes.
STALL_S = 10
FILLER_ADDRESS = "192.0.2.1"  # allowed in the settings: stored, never counted


def export_entry(comm, message, facility):
    """One entry in journal export text, stamped now, with the fields journald itself would set for a root process."""
    return (f"__REALTIME_TIMESTAMP={time.time_ns() // 1000}\n__MONOTONIC_TIMESTAMP={time.monotonic_ns() // 1000}\n"
            f"_BOOT_ID={BOOT_ID}\n_HOSTNAME=bench-host\n_EXE=/usr/sbin/{comm}\n_COMM={comm}\n_UID=0\n_PID=4242\n"
            f"SYSLOG_FACILITY={facility}\nMESSAGE={message}\n\n").encode()


def failed_password(trial, attempt):
    address = "198.51.%d.%d" % (100 + trial // 250, trial % 250 + 1)
    line = "Failed password for invalid user bench%d from %s port %d ssh2" % (trial, address, 40000 + attempt)
    return address, export_entry("sshd", line, 4)


def waited(done, period, limit):
    began = time.monotonic()
    while not done():
        if time.monotonic() - began > limit:
            return False
        time.sleep(period)
    return True


def wait_until(done, what, period, limit=WAIT_LIMIT_S):
    began = time.monotonic()
    while not done():
        if time.monotonic() - began > limit:
            raise RuntimeError("gave up after %d s waiting for %s" % (limit, what))
        time.sleep(period)


class Api:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)

    def newest(self, table, search=""):
        query = "page=1&pageSize=1&sortBy=timestamp&sortDir=desc" + ("&search=" + search if search else "")
        self.conn.request("GET", "/api/%s?%s" % (table, query))
        return json.loads(self.conn.getresponse().read())

    def count(self, table, search=""):
        return self.newest(table, search)["totalCount"]


class Rig:
    """A temporary directory with journal-remote writing into it and, once started, the service following it."""

    def __enter__(self):
        self.temp = tempfile.TemporaryDirectory()
        self.work = self.temp.name
        self.journal_dir = os.path.join(self.work, "journal")
        os.makedirs(self.journal_dir)
        self.journal_file = os.path.join(self.journal_dir, "remote.journal")
        self.log_path = os.path.join(self.work, "service.log")
        self.remote = self.service = None
        self.header = -1
        return self

    def __exit__(self, *error):
        if self.service:
            self.service.terminate()
            self.service.wait(timeout=30)
        if self.remote:
            self.remote.stdin.close()
            self.remote.wait(timeout=60)
        if self.header >= 0:
            os.close(self.header)
        self.temp.cleanup()

    def start_remote(self):
        self.remote = subprocess.Popen([JOURNAL_REMOTE, "--output=" + self.journal_file, "-"], stdin=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)

    def write(self, data):
        self.remote.stdin.write(data)
        self.remote.stdin.flush()

    def entries_in_file(self):
        if self.header < 0:
            if not os.path.exists(self.journal_file) or os.path.getsize(self.journal_file) < N_ENTRIES_OFFSET + 8:
                return 0
            self.header = os.open(self.journal_file, os.O_RDONLY)
        return struct.unpack("<Q", os.pread(self.header, 8, N_ENTRIES_OFFSET))[0]

    def start_service(self, history_days=None, wait_caught_up=True):
        journal = {"local": False, "directories": [self.journal_dir]}
        if history_days is not None:
            journal["historyDays"] = history_days
        settings_path = os.path.join(self.work, "settings.json")
        with open(os.open(settings_path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            json.dump({"journal": journal, "files": {"enabled": False},
                       "detection": {"pinned": {"maxFailedLogins": THRESHOLD},
                                     "allow": {"addresses": [FILLER_ADDRESS]}}}, f)
        self.service = subprocess.Popen([BINARY, "--port", "0", "--db", os.path.join(self.work, "service.db"),
                                         "--settings", settings_path],
                                        stdout=subprocess.PIPE, stderr=open(self.log_path, "w"), text=True)
        self.api = Api(int(re.search(r":(\d+)", self.service.stdout.readline()).group(1)))
        if wait_caught_up:
            wait_until(self.caught_up, "the reader to catch up", 0.02)

    def caught_up(self):
        return "caught up" in open(self.log_path).read()

    def detection_stamps(self):
        """Address -> the service's own time stamp (Unix seconds) of its detection line for that address."""
        stamps = {}
        for line in open(self.log_path):
            found = re.match(r"(\S+) detection: .* for address (\S+) ", line)
            if found:
                at = datetime.datetime.fromisoformat(found.group(1).replace("Z", "+00:00")).timestamp()
                stamps.setdefault(found.group(2), at)
        return stamps


def percentiles(samples):
    """Median, p95 and max; a miss (infinite) counts as longer than any figure and prints as over STALL_S."""
    s = sorted(samples)
    shown = lambda t: "%6.1f ms" % (t * 1000) if t != float("inf") else "> %d s" % STALL_S
    at = lambda q: shown(s[min(len(s) - 1, int(q * len(s)))])
    return "median %s, p95 %s, max %s" % (at(0.5), at(0.95), shown(s[-1]))


def latency():
    with Rig() as rig:
        rig.start_remote()
        # The file exists, holding one entry of a program the service skips, before the service starts: creating it
        # (with its fsyncs) is not part of any figure.
        rig.write(export_entry("cron", "(root) CMD (true)", 9))
        wait_until(lambda: rig.entries_in_file() >= 1, "journal-remote's file", 0.01)
        rig.start_service()
        api = rig.api
        in_file, in_api, sent_at = [], [], {}
        written = 0  # failed logins written, each an event once read
        late_below = 0
        for trial in range(TRIALS):
            in_file_before = rig.entries_in_file()
            anomalies = api.count("anomalies")
            for attempt in range(THRESHOLD - 1):
                rig.write(failed_password(trial, attempt)[1])
            written += THRESHOLD - 1
            if not BURST:
                if not waited(lambda: api.count("events") >= written, POLL_S, STALL_S):
                    late_below += 1  # the entry written next brings them along
                time.sleep(0.05)  # let the reader settle back into its wait

            address, entry = failed_password(trial, THRESHOLD - 1)
            sent_at[address] = time.time()
            began = time.monotonic()
            rig.write(entry)
            written += 1
            wait_until(lambda: rig.entries_in_file() >= in_file_before + THRESHOLD, "journal-remote to write the entry",
                       0.0001)
            in_file.append(time.monotonic() - began)
            if waited(lambda: api.count("anomalies") > anomalies, POLL_S, STALL_S):
                in_api.append(time.monotonic() - began)
            else:
                # Counted as a miss; one more entry (from an address never counted) makes the service read on.
                in_api.append(float("inf"))
                rig.write(export_entry("sshd", "Failed password for filler from %s port 1 ssh2" % FILLER_ADDRESS, 4))
                written += 1
                wait_until(lambda: api.count("anomalies") > anomalies, "the anomaly after one more entry", POLL_S)
            newest = api.newest("anomalies")["items"][0]
            if ("address %s " % address) not in json.dumps(newest):
                raise RuntimeError("the newest anomaly is not about %s: %s" % (address, newest))
            time.sleep(0.05)
        time.sleep(0.2)
        stamps = rig.detection_stamps()
        logged = [stamps[a] - sent_at[a] for a in sent_at if a in stamps]
        total = api.count("anomalies")

    print("%d repetitions, threshold %d failed logins%s, API polled every %.0f ms; %d anomalies recorded"
          % (TRIALS, THRESHOLD, " written back to back" if BURST else "", POLL_S * 1000, total))
    rows = [("entry written -> in the journal file (journal-remote)", in_file),
            ("entry written -> the service's detection log line", logged),
            ("entry written -> anomaly in GET /api/anomalies", in_api),
            ("in the journal file -> anomaly in the API (the service)", [a - f for a, f in zip(in_api, in_file)])]
    for label, samples in rows:
        if samples:
            print("%-56s %s (%d)" % (label, percentiles(samples), len(samples)))
    missed = sum(1 for t in in_api if t == float("inf"))
    print("entries in the file but not read by the service within %d s (until one more entry came): %d of the "
          "crossing entries%s" % (STALL_S, missed, "" if BURST else ", %d of the %d groups below the threshold"
                                  % (late_below, TRIALS)))


def catch_up():
    """HISTORY entries of a day ago are in the journal when the service starts; THRESHOLD failed logins from one
    address arrive live right after the start, while the reader is still catching up."""
    with Rig() as rig:
        rig.start_remote()
        rig.write(subprocess.run([sys.executable, os.path.join(HERE, "journal_ingest/make_export.py"), str(HISTORY)],
                                 capture_output=True, check=True).stdout)
        wait_until(lambda: rig.entries_in_file() >= HISTORY, "the history in the file", 0.05, limit=300)
        rig.start_service(wait_caught_up=False)
        began = time.monotonic()
        address = None
        for attempt in range(THRESHOLD):
            address, entry = failed_password(0, attempt)
            rig.write(entry)
        written_while = "after" if rig.caught_up() else "before"
        wait_until(rig.caught_up, "the reader to catch up", 0.1, limit=600)
        caught = time.monotonic() - began
        time.sleep(2)
        stored = rig.api.count("events", "bench0")
        anomalies = rig.api.count("anomalies")
    print("%d entries of history; %d live failed logins from %s written %s the reader caught up (%.1f s after the "
          "start): %d stored, %d anomalies recorded 2 s after it caught up" % (HISTORY, THRESHOLD, address,
                                                                             written_while, caught, stored, anomalies))


def new_file():
    """historyDays 0; the service starts on an empty directory; journal-remote starts later and is handed THRESHOLD
    failed logins at once, so its new file may already hold several when the reader notices it. Up to 20 runs."""
    runs = min(TRIALS, 20)
    stored_counts = []
    for trial in range(runs):
        with Rig() as rig:
            rig.start_service(history_days=0)
            rig.start_remote()
            for attempt in range(THRESHOLD):
                rig.write(failed_password(trial, attempt)[1])
            wait_until(lambda: rig.entries_in_file() >= THRESHOLD, "journal-remote's file", 0.01)
            time.sleep(1)
            stored_counts.append((rig.api.count("events"), rig.api.count("anomalies")))
    lossy = [c for c in stored_counts if c[0] < THRESHOLD]
    print("%d runs of %d failed logins written live into a journal file that appears after the start (historyDays 0): "
          "%d runs lost entries; (stored, anomalies) per run: %s" % (runs, THRESHOLD, len(lossy), stored_counts))


if __name__ == "__main__":
    for program in (BINARY, JOURNAL_REMOTE):
        if not os.access(program, os.X_OK):
            sys.exit("no %s (build the service: cmake --build build-service --target quellwatch-service; "
                     "journal-remote: package systemd-journal-remote)" % program)
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    {"latency": latency, "catch-up": catch_up, "new-file": new_file}[sys.argv[1] if len(sys.argv) > 1 else "latency"]()
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
