#!/usr/bin/python3
"""Alert delivery against local servers on 127.0.0.1 (service/tests/delivery/fake_servers.py: SMTP with STARTTLS and
a throw-away certificate, an HTTP endpoint standing in for the Bot API and an SMS gateway).

  latency: the service runs live demo traffic (LIVE events/s) with e-mail configured; for each mail the local
           SMTP server accepts, the time from the anomaly (its time is in the Message-ID) to the acceptance.
  drain:   COUNT alerts are queued (a third each on e-mail, Telegram, SMS) before the service starts; the time
           until every delivery is recorded as sent, and a check that each message arrived (none lost).

    bench/service_delivery.py                  # needs the service built (BINARY=path, default build/bin/...)
    SECONDS=60 LIVE=200 COUNT=10000 bench/service_delivery.py
Runs under /usr/bin/python3 (Debian's aiosmtpd and SQLite with the trigram tokenizer).
"""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.environ.get("BINARY", os.path.join(root, os.environ.get("BUILD", "build"), "bin", "quellwatch-service"))
fakes = os.path.join(root, "service", "tests", "delivery", "fake_servers.py")
duration = float(os.environ.get("SECONDS", "60"))
live_rate = os.environ.get("LIVE", "200")
count = int(os.environ.get("COUNT", "10000"))


def start_fake(kind, directory, *options):
    os.makedirs(directory, exist_ok=True)
    process = subprocess.Popen([sys.executable, fakes, kind, directory, "--lifetime", "3600", *options],
                               stdout=subprocess.PIPE, text=True)
    return process, int(process.stdout.readline())


def received(directory):
    path = os.path.join(directory, "received.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def write_settings(work, delivery):
    path = os.path.join(work, "service.json")
    with open(path, "w") as f:
        json.dump({"delivery": delivery}, f)
    os.chmod(path, 0o600)
    return path


def new_database(work, contacts):
    db = os.path.join(work, "service.db")
    subprocess.run([binary, "--db", db, "--send-test-alert", "--settings", write_settings(work, {})],
                   capture_output=True)  # creates the layout; no contacts yet, so it sends nothing
    with sqlite3.connect(db) as c:
        c.execute("UPDATE configuration SET email = ?, phone_number = ?, telegram_bot_token = ?, "
                  "telegram_chat_id = ?", contacts)
    return db


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def latency(work):
    smtp, smtp_port = start_fake("smtp", os.path.join(work, "smtp"))
    db = new_database(work, ("ops@example.com", "", "", ""))
    settings = write_settings(work, {
        "email": {"server": f"smtp://127.0.0.1:{smtp_port}", "sender": "quellwatch@example.org",
                  "caFile": os.path.join(work, "smtp", "server.pem")},
        "rateLimit": {"maxMessages": 100000, "windowSeconds": 60}, "cooldownSeconds": 0})
    service = subprocess.Popen([binary, "--db", db, "--port", "0", "--settings", settings, "--live", live_rate],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(duration)
    finally:
        service.terminate()
        service.wait()
        smtp.terminate()
    samples = []
    for mail in received(os.path.join(work, "smtp")):
        match = re.search(r"Message-ID: <(\d+)\.", mail["data"])
        samples.append(mail["at"] * 1000 - int(match.group(1)))
    if not samples:
        print("latency: no anomaly in the run; raise SECONDS or LIVE")
        return
    print(f"latency: {len(samples)} mails over {duration:.0f} s of live traffic at {live_rate}/s: "
          f"median {percentile(samples, 50):.0f} ms, p95 {percentile(samples, 95):.0f} ms, "
          f"max {max(samples):.0f} ms")


def drain(work):
    smtp, smtp_port = start_fake("smtp", os.path.join(work, "smtp"))
    web, web_port = start_fake("http", os.path.join(work, "http"))
    db = new_database(work, ("ops@example.com", "+15551234567", "123456:ABC", "42"))
    channels = ["Email", "Telegram", "SMS"]
    start_ms = int(time.time() * 1000) - count
    with sqlite3.connect(db) as c:
        for i in range(count):
            ms = start_ms + i
            c.execute("INSERT INTO alerts (id, timestamp, type, channel, hostname, message) VALUES (?, ?, ?, ?, ?, ?)",
                      (ms * 1024, time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(ms / 1000)), "Bench",
                       channels[i % 3], "web-01", f"bench alert {i}."))
            c.execute("INSERT INTO deliveries (alert_id, channel, hostname, type, created_ms, state, next_attempt_ms) "
                      "VALUES (?, ?, 'web-01', 'Bench', ?, 'queued', ?)", (ms * 1024, channels[i % 3], ms, ms))
    settings = write_settings(work, {
        "email": {"server": f"smtp://127.0.0.1:{smtp_port}", "sender": "quellwatch@example.org",
                  "caFile": os.path.join(work, "smtp", "server.pem")},
        "telegram": {"apiBase": f"http://127.0.0.1:{web_port}"},
        "sms": {"url": f"http://127.0.0.1:{web_port}/sms", "success": {"jsonPath": "ok", "jsonValue": "true"}},
        "rateLimit": {"maxMessages": 100000, "windowSeconds": 1}})
    started = time.monotonic()
    service = subprocess.Popen([binary, "--db", db, "--port", "0", "--settings", settings],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sent = 0
    try:
        with sqlite3.connect(db) as c:
            while time.monotonic() - started < 1800:
                sent = c.execute("SELECT count(*) FROM deliveries WHERE state = 'sent'").fetchone()[0]
                if sent >= count:
                    break
                time.sleep(0.25)
        elapsed = time.monotonic() - started
    finally:
        service.terminate()
        service.wait()
        smtp.terminate()
        web.terminate()
    numbers = []
    for mail in received(os.path.join(work, "smtp")):
        numbers += [int(n) for n in re.findall(r"bench alert (\d+)\.", mail["data"])]
    per_channel = {"Email": len(numbers)}
    for request in received(os.path.join(work, "http")):
        text = json.loads(request["body"])["text"]
        numbers += [int(n) for n in re.findall(r"bench alert (\d+)\.", text)]
        key = "SMS" if request["path"] == "/sms" else "Telegram"
        per_channel[key] = per_channel.get(key, 0) + 1
    missing = set(range(count)) - set(numbers)
    print(f"drain: {sent} of {count} recorded as sent in {elapsed:.1f} s ({sent / elapsed:.0f} messages/s); "
          f"arrived {per_channel}; missing {len(missing)}, duplicates {len(numbers) - len(set(numbers))}")


with tempfile.TemporaryDirectory() as work:
    os.makedirs(os.path.join(work, "a"))
    os.makedirs(os.path.join(work, "b"))
    latency(os.path.join(work, "a"))
    drain(os.path.join(work, "b"))
