"""The same N sshd lines three ways for bench/sshd_parsers.sh: syslog text (what fail2ban-regex and sshguard's
parser read), "pid<TAB>message" (our parser alone) and journal export text (the whole ingest). Our own mix of the
forms OpenSSH writes at its default level, about a fifth of them lines that are not about a login."""
import sys
import time

count = int(sys.argv[1])
out_dir = sys.argv[2]
start_us = int((time.time() - 86400) * 1e6)


def address(i):
    if i % 11 == 0:
        return f"2001:db8:{i % 65536:x}::{(i * 7) % 65536:x}"
    if i % 13 == 0:
        return f"::ffff:198.51.{(i * 3) % 256}.{i % 250 + 1}"
    return f"{(i * 7) % 200 + 23}.{(i * 13) % 256}.{(i * 17) % 256}.{i % 250 + 1}"


# The lines of one connection, in order, for each kind of connection in turn: {a} address, {p} port, {u} an account,
# {g} a made-up name, {k} a digit.
CONNECTIONS = [
    ["Failed password for {u} from {a} port {p} ssh2"],
    ["Failed password for {u} from {a} port {p} ssh2"],
    ["Failed password for {u} from {a} port {p} ssh2"],
    ["Failed password for {u} from {a} port {p} ssh2"],
    ["Invalid user {g} from {a} port {p}", "Failed password for invalid user {g} from {a} port {p} ssh2"],
    ["Invalid user {g} from {a} port {p}", "Failed password for invalid user {g} from {a} port {p} ssh2"],
    ["error: PAM: Authentication failure for {u} from {a}",
     "Connection closed by authenticating user {u} {a} port {p} [preauth]"],
    ["Failed publickey for {u} from {a} port {p} ssh2: ED25519 SHA256:bWFkZS11cC1rZXkte2l9{k}",
     "Accepted publickey for {u} from {a} port {p} ssh2: ED25519 SHA256:YW5vdGhlci1rZXk{k}"],
    ["ROOT LOGIN REFUSED FROM {a} port {p} [preauth]",
     "Connection closed by authenticating user root {a} port {p} [preauth]"],
    ["User {u} from {a} not allowed because not listed in AllowUsers",
     "Failed password for invalid user {u} from {a} port {p} ssh2"],
    ["drop connection #{k} from [{a}]:{p} on [192.0.2.1]:22 penalty: failed authentication"],
    ["Failed password for root from {a} port {p} ssh2",
     "error: maximum authentication attempts exceeded for root from {a} port {p} ssh2 [preauth]"],
    ["Accepted password for {u} from {a} port {p} ssh2",
     "pam_unix(sshd:session): session opened for user {u}(uid=1000) by (uid=0)"],
    ["Received disconnect from {a} port {p}:11: Bye Bye [preauth]",
     "Disconnected from invalid user {g} {a} port {p} [preauth]"],
    ["Connection closed by {a} port {p} [preauth]"],
    ["Disconnected from user {u} {a} port {p}"],
]


def lines_of(i):
    fields = {"a": address(i), "p": 1024 + i % 60000, "u": ["root", "alice", "bob", "deploy"][i % 4],
              "g": f"admin{i % 97}", "k": i % 10}
    return [line.format(**fields) for line in CONNECTIONS[i % len(CONNECTIONS)]]


syslog = open(f"{out_dir}/sshd.log", "w")
messages = open(f"{out_dir}/messages.txt", "w")
export = open(f"{out_dir}/entries.export", "w")
written = 0
i = 0
while written < count:
    pid = 1000 + i % 30000
    for message in lines_of(i):
        if written == count:
            break
        at_us = start_us + written * 1000
        stamp = time.strftime("%b %e %H:%M:%S", time.gmtime(at_us / 1e6))
        syslog.write(f"{stamp} web-01 sshd[{pid}]: {message}\n")
        messages.write(f"{pid}\t{message}\n")
        export.write(
            f"__REALTIME_TIMESTAMP={at_us}\n__MONOTONIC_TIMESTAMP={1000 + written}\n"
            f"_BOOT_ID=4f1d0c7a9b2e4d38a6c5e1f2a3b4c5d6\n_HOSTNAME=web-01\n_EXE=/usr/sbin/sshd\n_COMM=sshd\n_UID=0\n"
            f"_PID={pid}\nSYSLOG_FACILITY=4\nMESSAGE={message}\n\n")
        written += 1
    i += 1
