#!/usr/bin/env python3
"""A TCP relay that plays a bad link between a client and one server: each direction
is held back by a fixed delay, and the connection that carries the server's Nth
megabytes is reset (RST) every RESET_EVERY bytes sent towards clients.

  relay.py --target HOST:PORT --port-file FILE [--listen ADDR] [--delay-ms MS]
           [--reset-every BYTES] [--stats FILE]

The chosen port is written to PORT_FILE once the relay listens. STATS (JSON, rewritten
every 100 ms and on SIGTERM) counts bytes read from the server ("from_server"), bytes
written to clients ("to_client"), connections and resets. Runs until SIGTERM.
"""
import argparse
import collections
import json
import os
import signal
import socket
import struct
import sys
import threading
import time

CHUNK = 64 * 1024
QUEUE_LIMIT = 4 * 1024 * 1024  # held-back bytes per direction before reading pauses


class Stats:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.values = {"from_server": 0, "to_client": 0, "connections": 0, "resets": 0}
        self.since_reset = 0

    def add(self, key, amount):
        with self.lock:
            self.values[key] += amount

    def write(self):
        if not self.path:
            return
        with self.lock:
            text = json.dumps(self.values)
        with open(self.path + ".tmp", "w") as f:
            f.write(text)
        os.replace(self.path + ".tmp", self.path)


class DelayLine:
    """Bytes from `source` reach `sink` `delay` seconds after they arrived."""

    def __init__(self, source, sink, delay, on_sent):
        self.source, self.sink, self.delay, self.on_sent = source, sink, delay, on_sent
        self.queue = collections.deque()
        self.queued = 0
        self.closed = False
        self.cond = threading.Condition()

    def read_loop(self, on_read):
        try:
            while True:
                with self.cond:
                    while self.queued > QUEUE_LIMIT and not self.closed:
                        self.cond.wait()
                    if self.closed:
                        return
                data = self.source.recv(CHUNK)
                if not data:
                    break
                on_read(len(data))
                with self.cond:
                    self.queue.append((time.monotonic() + self.delay, data))
                    self.queued += len(data)
                    self.cond.notify_all()
        except OSError:
            pass
        with self.cond:
            self.queue.append((time.monotonic() + self.delay, b""))  # end of stream
            self.cond.notify_all()

    def write_loop(self):
        try:
            while True:
                with self.cond:
                    while not self.queue and not self.closed:
                        self.cond.wait()
                    if self.closed:
                        return
                    due, data = self.queue[0]
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                with self.cond:
                    self.queue.popleft()
                    self.queued -= len(data)
                    self.cond.notify_all()
                if not data:
                    self.sink.shutdown(socket.SHUT_WR)
                    return
                if not self.on_sent(data):
                    return
        except OSError:
            pass

    def close(self):
        with self.cond:
            self.closed = True
            self.cond.notify_all()


class Relay:
    def __init__(self, args):
        host, port = args.target.rsplit(":", 1)
        self.target = (host, int(port))
        self.delay = args.delay_ms / 1000.0
        self.reset_every = args.reset_every
        self.stats = Stats(args.stats)

    def serve(self, listener):
        while True:
            client, _ = listener.accept()
            threading.Thread(target=self.handle, args=(client,), daemon=True).start()

    def handle(self, client):
        try:
            server = socket.create_connection(self.target)
        except OSError:
            client.close()
            return
        # Small buffers towards the server: what the relay has not passed on stays there.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 128 * 1024)
        self.stats.add("connections", 1)
        lock = threading.Lock()
        state = {"reset": False}

        def reset():
            with lock:
                if state["reset"]:
                    return
                state["reset"] = True
            self.stats.add("resets", 1)
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            for sock in (client, server):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            client.close()
            server.close()
            up.close()
            down.close()

        def send_down(data):
            if self.reset_every:
                with self.stats.lock:
                    room = self.reset_every - self.stats.since_reset
                    cut = len(data) >= room
                    if cut:
                        data = data[:room]
                        self.stats.since_reset = 0
                    else:
                        self.stats.since_reset += len(data)
            else:
                cut = False
            client.sendall(data)
            self.stats.add("to_client", len(data))
            if cut:
                reset()
                return False
            return True

        def send_up(data):
            server.sendall(data)
            return True

        up = DelayLine(client, server, self.delay, send_up)
        down = DelayLine(server, client, self.delay, send_down)
        threads = [threading.Thread(target=up.read_loop, args=(lambda n: None,), daemon=True),
                   threading.Thread(target=up.write_loop, daemon=True),
                   threading.Thread(target=down.read_loop,
                                    args=(lambda n: self.stats.add("from_server", n),), daemon=True),
                   threading.Thread(target=down.write_loop, daemon=True)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for sock in (client, server):
            try:
                sock.close()
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--target", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--delay-ms", type=float, default=0)
    parser.add_argument("--reset-every", type=int, default=0)
    parser.add_argument("--stats", default="")
    args = parser.parse_args()
    relay = Relay(args)
    listener = socket.socket(socket.AF_INET6 if ":" in args.listen else socket.AF_INET)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.listen, 0))
    listener.listen(128)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(args.port_file + ".tmp", args.port_file)

    def stop(*_):
        relay.stats.write()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    threading.Thread(target=relay.serve, args=(listener,), daemon=True).start()
    while True:
        time.sleep(0.1)
        relay.stats.write()


if __name__ == "__main__":
    sys.exit(main())
