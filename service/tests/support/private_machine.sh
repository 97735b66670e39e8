#!/bin/bash
# The first process of a test's private machine, run by `unshare -m -n -p -f --mount-proc`: gives it its own /etc
# (a copy, so users and sudoers made here never reach the real one), /run, /dev, /home and /var/log/journal, starts
# the real systemd-journald with persistent storage and makes the test's user. Then it waits to be killed; the
# kernel ends everything else in the namespace with it.
#   private_machine.sh ROOT USER UID
# ROOT: a directory of the test's, seen at the same path inside and outside; "ROOT/ready" appears when all is up.
set -euo pipefail
root=$1
user=$2
uid=$3

mount --make-rprivate /
mkdir -p "$root/etc" "$root/journal"
cp -a /etc/. "$root/etc/"
mount --bind "$root/etc" /etc
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=0755 tmpfs /home
mkdir -p /var/log/journal
mount --bind "$root/journal" /var/log/journal

# A /dev of its own: the few devices programs open, its own terminals, and /dev/log leading to this journald.
mount -t tmpfs -o mode=0755 tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8
mknod -m 666 /dev/urandom c 1 9
mknod -m 666 /dev/tty c 5 0
mkdir /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /run/systemd/journal/dev-log /dev/log
ip link set lo up

# Straight to /var/log/journal (no flush from /run later), every entry kept, files split by uid as by default.
mkdir -p /run/systemd/journal /run/sshd /etc/systemd/journald.conf.d
touch /run/systemd/journal/flushed
printf '[Journal]\nStorage=persistent\nSplitMode=uid\nRateLimitBurst=0\n' >/etc/systemd/journald.conf.d/test.conf
SYSTEMD_LOG_TARGET=console /lib/systemd/systemd-journald >"$root/journald.log" 2>&1 &
for _ in $(seq 200); do
  [ -S /run/systemd/journal/dev-log ] && [ -S /run/systemd/journal/socket ] && break
  sleep 0.05
done

useradd --create-home --uid "$uid" --shell /bin/bash "$user"
touch "$root/ready"
exec sleep infinity
