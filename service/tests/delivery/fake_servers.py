#!/usr/bin/python3
"""Local stand-ins for the servers alerts go to, for the delivery tests and benchmarks. 127.0.0.1 only.

  fake_servers.py smtp DIR [--no-starttls]   SMTP with STARTTLS required (certificate made in DIR) or none offered
  fake_servers.py smtp DIR --silent          takes connections and never says a word (a hung mail server)
  fake_servers.py http DIR [--script FILE]   a Bot API / SMS gateway; FILE holds one JSON answer per line
                                             ({"status": 429, "body": {...}, "delay": 0}) used in turn, then 200 ok

Prints the port on the first line of stdout. Each message or request received is appended to DIR/received.jsonl
as one JSON object (a silent server's connections too), and the moment each HTTP answer starts to go out to
DIR/answered.jsonl. Stops after --lifetime seconds (default 300) or when killed.
"""
import argparse
import asyncio
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def record(directory, entry, log="received.jsonl"):
    entry["at"] = time.time()
    with open(os.path.join(directory, log), "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def make_certificate(directory):
    cert, key = os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
    return cert, key


def run_silent(args):
    class Silent(asyncio.Protocol):
        def connection_made(self, transport):
            self.transport = transport  # held open, never written to
            record(args.dir, {"connected": True})

    async def main():
        server = await asyncio.get_running_loop().create_server(Silent, "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(args.lifetime)

    asyncio.run(main())


def run_smtp(args):
    if args.silent:
        return run_silent(args)
    from aiosmtpd.smtp import SMTP

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            record(args.dir, {"from": envelope.mail_from, "to": envelope.rcpt_tos,
                              "tls": session.ssl is not None,
                              "data": envelope.original_content.decode("utf-8", "replace")})
            return "250 OK"

    context = None
    if not args.no_starttls:
        cert, key = make_certificate(args.dir)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(
            lambda: SMTP(Handler(), tls_context=context, require_starttls=context is not None, hostname="127.0.0.1"),
            "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(args.lifetime)

    asyncio.run(main())


def run_http(args):
    script = []
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = [json.loads(line) for line in f if line.strip()]
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            with lock:
                step = script.pop(0) if script else {}
            record(args.dir, {"method": self.command, "path": self.path, "body": body,
                              "headers": {k: v for k, v in self.headers.items()}, "status": step.get("status", 200)})
            if step.get("delay"):
                time.sleep(step["delay"])
            reply = json.dumps(step.get("body", {"ok": True, "result": {}})).encode()
            # Before the first byte leaves: the client cannot have the answer earlier than this.
            record(args.dir, {"path": self.path, "status": step.get("status", 200)}, "answered.jsonl")
            self.send_response(step.get("status", 200))
            for name, value in step.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        do_POST = do_PUT = do_GET = answer

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["smtp", "http"])
    parser.add_argument("dir")
    parser.add_argument("--no-starttls", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--script")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    run_smtp(args) if args.kind == "smtp" else run_http(args)


if __name__ == "__main__":
    sys.exit(main())
