"""Journal export text for bench/journal_ingest.sh: N entries, two hosts, a millisecond apart, a day ago."""
import sys
import time

count = int(sys.argv[1])
start_us = int((time.time() - 86400) * 1e6)
out = sys.stdout
# Each program's installed path, which journald records as _EXE and the reader's query matches on.
EXE = {"sshd": "/usr/sbin/sshd", "sudo": "/usr/bin/sudo", "cron": "/usr/sbin/cron"}
for i in range(count):
    host = "web-01" if i % 2 else "db-02"
    kind = i % 10
    address = f"{(i * 7) % 200 + 23}.{(i * 13) % 256}.{(i * 17) % 256}.{i % 250 + 1}"
    if kind < 4:
        comm, message = "sshd", f"Failed password for root from {address} port {1024 + i % 60000} ssh2"
    elif kind < 6:
        comm, message = "sshd", f"Invalid user admin{i % 97} from {address} port {1024 + i % 60000}"
    elif kind == 6:
        comm, message = "sshd", f"Accepted publickey for alice from {address} port {1024 + i % 60000} ssh2"
    elif kind == 7:
        comm, message = "sudo", "alice : TTY=pts/0 ; PWD=/home/alice ; USER=root ; COMMAND=/usr/bin/id"
    else:
        comm, message = "cron", "(root) CMD (run-parts /etc/cron.hourly)"
    out.write(
        f"__REALTIME_TIMESTAMP={start_us + i * 1000}\n__MONOTONIC_TIMESTAMP={1000 + i}\n"
        f"_BOOT_ID=4f1d0c7a9b2e4d38a6c5e1f2a3b4c5d6\n_HOSTNAME={host}\n_EXE={EXE[comm]}\n_COMM={comm}\n_UID=0\n_PID={100 + i % 5000}\n"
        f"SYSLOG_FACILITY={10 if comm == 'sudo' else 4}\nMESSAGE={message}\n\n"
    )
