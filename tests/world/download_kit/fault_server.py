#!/usr/bin/env python3
"""Loopback HTTP server for faults nginx cannot produce. Serves files of ROOT:

  /flaky/N/NAME        the first N requests answer 500, then the file (Range honoured)
  /reset/NAME          the first request sends half the body and resets the connection
  /retry-after/S/NAME  the first request answers 503 with "Retry-After: S"
  /nolength/NAME       200 without Content-Length, close-delimited, in slow pieces
  /norange/NAME        always 200 with the whole file and a fixed Last-Modified (no ETag),
                       whatever Range and If-Range say, in slow pieces
  /norange-stall/NAME  the same answer, but after its first 512 bytes it sends nothing more
                       and holds the connection open for a minute
  /log                 one line per earlier request: "<seconds since start> <path> <range>"

Usage: fault_server.py ROOT PORT_FILE (the chosen port is written to PORT_FILE).
"""
import os
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, PORT_FILE = sys.argv[1], sys.argv[2]
START = time.monotonic()
lock = threading.Lock()
seen = {}
log = []


def first_seen(key):
    with lock:
        count = seen.get(key, 0)
        seen[key] = count + 1
        return count


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts == ["log"]:
            with lock:
                body = "".join(f"{t:.3f} {p} {r}\n" for t, p, r in log).encode()
            return self.reply(200, body)
        with lock:
            log.append((time.monotonic() - START, self.path, self.headers.get("Range", "-")))
        kind, name = parts[0], parts[-1]
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return self.reply(404, b"missing")
        data = open(path, "rb").read()
        if kind == "flaky" and first_seen(self.path) < int(parts[1]):
            return self.reply(500, b"try again")
        if kind == "retry-after" and first_seen(self.path) == 0:
            return self.reply(503, b"busy", {"Retry-After": parts[1]})
        if kind == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(0, len(data), 64 * 1024):
                self.wfile.write(data[i:i + 64 * 1024])
                self.wfile.flush()
                time.sleep(0.01)
            self.close_connection = True
            return
        if kind == "norange":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Last-Modified", "Sun, 13 Dec 2026 10:00:00 GMT")
            self.end_headers()
            try:
                for i in range(0, len(data), 256 * 1024):
                    self.wfile.write(data[i:i + 256 * 1024])
                    self.wfile.flush()
                    time.sleep(0.02)
            except OSError:
                self.close_connection = True
            return
        if kind == "norange-stall":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Last-Modified", "Sun, 13 Dec 2026 10:00:00 GMT")
            self.end_headers()
            try:
                self.wfile.write(data[:512])
                self.wfile.flush()
                time.sleep(60)
            except OSError:
                pass
            self.close_connection = True
            return
        if kind == "reset" and first_seen(self.path) == 0:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        self.send_file(data)

    def send_file(self, data):
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes="):
            first, _, last = ranged[6:].partition("-")
            first = int(first)
            last = int(last) if last else len(data) - 1
            if first >= len(data):
                return self.reply(416, b"", {"Content-Range": f"bytes */{len(data)}"})
            last = min(last, len(data) - 1)
            return self.reply(206, data[first:last + 1],
                              {"Content-Range": f"bytes {first}-{last}/{len(data)}", "ETag": '"fixed"'})
        self.reply(200, data, {"ETag": '"fixed"'})

    def reply(self, status, body, headers=None):
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(PORT_FILE + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
