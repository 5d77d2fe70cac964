#!/usr/bin/env python3
"""Real network parts for tests and benchmarks, each ended by its owner:

  Proxy       tinyproxy (HTTP) or microsocks (SOCKS5) on a free loopback port, in a mount
              namespace of its own whose /etc/hosts names the world's remote hosts: only
              the proxy resolves them, so a request that bypasses it fails.
  ShapedLink  two network namespaces joined by a veth pair whose server end sends
              through a tc tbf queue at a fixed rate (netem is not at hand: delays come
              from relay.py); programs run in either end with `ip netns exec`.

As a program it starts one proxy and keeps it up until SIGTERM, writing DIR/proxy.json
({"url", "log", "pid"}) once the proxy listens:

  netparts.py proxy --kind http|socks5 --dir DIR --hosts "NAME[,NAME…]" [--user U --password P]
  netparts.py check       prints why namespaces cannot be used here, or nothing (exit 0)
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, host="127.0.0.1", timeout_s=10.0, process=None):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            return False
        try:
            with socket.create_connection((host, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def _unshare_prefix():
    """The command prefix that gives a program a mount namespace of its own."""
    if os.geteuid() == 0:
        return ["unshare", "--mount"]
    return ["unshare", "--user", "--map-root-user", "--mount"]


def namespaces_unavailable():
    """Why the proxies (a private mount namespace) cannot run here; None when they can."""
    for tool in ("unshare", "tinyproxy", "microsocks"):
        if not shutil.which(tool):
            return f"{tool} is missing (scripts/install-deps installs it)"
    probe = subprocess.run(_unshare_prefix() + ["sh", "-c", "mount -t tmpfs none /mnt 2>/dev/null || "
                                                "mount --bind /dev/null /dev/null"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        return "no private mount namespace here: " + (probe.stderr.strip() or "unshare failed")
    return None


def links_unavailable():
    """Why a ShapedLink cannot be made here; None when it can."""
    if os.geteuid() != 0:
        return "shaping a link needs root (ip netns, tc)"
    for tool in ("ip", "tc"):
        if not shutil.which(tool):
            return f"{tool} is missing (iproute2)"
    name = f"vtprobe{os.getpid()}"
    made = subprocess.run(["ip", "netns", "add", name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    if made.returncode != 0:
        return "ip netns add failed: " + made.stderr.strip()
    subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return None


class Proxy:
    """A real proxy that alone resolves `names` (to 127.0.0.1)."""

    def __init__(self, kind, folder, names, user="", password=""):
        if kind not in ("http", "socks5"):
            raise ValueError(kind)
        self.kind, self.folder = kind, os.path.abspath(folder)
        os.makedirs(self.folder, exist_ok=True)
        self.hosts = os.path.join(self.folder, "hosts")
        with open(self.hosts, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
            f.writelines(f"127.0.0.1 {name}\n" for name in names)
        self.log = os.path.join(self.folder, f"{kind}-proxy.log")
        self.user, self.password = user, password
        self.process = None
        self.port = 0

    def _argv(self):
        if self.kind == "http":
            conf = os.path.join(self.folder, "tinyproxy.conf")
            with open(conf, "w") as f:
                f.write(f"Port {self.port}\nListen 127.0.0.1\nTimeout 60\n"
                        f'LogFile "{self.log}"\nLogLevel Info\nMaxClients 200\n'
                        "Allow 127.0.0.1\nDisableViaHeader Yes\n")  # no ConnectPort: tunnels to any port
                if self.user:
                    f.write(f"BasicAuth {self.user} {self.password}\n")
            program = ["tinyproxy", "-d", "-c", conf]
        else:
            program = ["microsocks", "-i", "127.0.0.1", "-p", str(self.port)]
            if self.user:
                program += ["-u", self.user, "-P", self.password]
        script = 'mount --bind "$0" /etc/hosts && exec "$@"'
        return _unshare_prefix() + ["sh", "-c", script, self.hosts] + program

    def start(self):
        for _ in range(5):  # a free port can be taken before the proxy binds it
            self.port = free_port()
            out = open(self.log if self.kind == "socks5" else self.log + ".out", "ab")
            self.process = subprocess.Popen(self._argv(), stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, start_new_session=True)
            out.close()
            if wait_for_port(self.port, process=self.process):
                return self
            self.stop()
        raise RuntimeError(f"the {self.kind} proxy did not start; see {self.log}")

    @property
    def url(self):
        scheme = "http" if self.kind == "http" else "socks5h"
        return f"{scheme}://127.0.0.1:{self.port}"

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None


class ShapedLink:
    """Server and client network namespaces joined by a veth pair; what the server end
    sends goes through tbf at `rate` (tc's form, e.g. "16mbit")."""

    def __init__(self, rate, tag=None):
        tag = tag or str(os.getpid())
        self.server_ns, self.client_ns = f"vt{tag}s", f"vt{tag}c"
        self.server_address, self.client_address = "10.213.0.1", "10.213.0.2"
        self.rate = rate
        self.made = []

    def _run(self, *argv):
        subprocess.run(list(argv), check=True, stdout=subprocess.DEVNULL)

    def start(self):
        server_end, client_end = self.server_ns + "v", self.client_ns + "v"
        for ns in (self.server_ns, self.client_ns):
            self._run("ip", "netns", "add", ns)
            self.made.append(ns)
            self._run("ip", "-n", ns, "link", "set", "lo", "up")
        self._run("ip", "link", "add", server_end, "type", "veth", "peer", "name", client_end)
        self._run("ip", "link", "set", server_end, "netns", self.server_ns)
        self._run("ip", "link", "set", client_end, "netns", self.client_ns)
        for ns, end, address in ((self.server_ns, server_end, self.server_address),
                                 (self.client_ns, client_end, self.client_address)):
            self._run("ip", "-n", ns, "addr", "add", address + "/30", "dev", end)
            self._run("ip", "-n", ns, "link", "set", end, "up")
        # The burst stays above the device's MTU (1500), or every full packet is dropped.
        self._run("tc", "-n", self.server_ns, "qdisc", "add", "dev", server_end, "root", "tbf",
                  "rate", self.rate, "burst", "64kb", "latency", "200ms")
        return self

    def server(self, argv):
        return ["ip", "netns", "exec", self.server_ns] + list(argv)

    def client(self, argv):
        return ["ip", "netns", "exec", self.client_ns] + list(argv)

    def stop(self):
        for ns in reversed(self.made):
            # Whatever still runs inside goes with it: the caller ends its own programs first.
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (OSError, ValueError):
                    pass
            subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.made = []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    proxy = sub.add_parser("proxy")
    proxy.add_argument("--kind", choices=("http", "socks5"), required=True)
    proxy.add_argument("--dir", required=True)
    proxy.add_argument("--hosts", default="")
    proxy.add_argument("--user", default="")
    proxy.add_argument("--password", default="")
    sub.add_parser("check")
    args = parser.parse_args()
    if args.command == "check":
        reason = namespaces_unavailable()
        if reason:
            print(reason)
        return 0
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    names = [name for name in args.hosts.split(",") if name]
    server = Proxy(args.kind, args.dir, names, args.user, args.password).start()
    try:
        description = os.path.join(args.dir, "proxy.json")
        with open(description + ".tmp", "w") as f:
            json.dump({"url": server.url, "log": server.log, "pid": server.process.pid}, f)
        os.replace(description + ".tmp", description)
        while not stopping and server.process.poll() is None:
            time.sleep(0.1)
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
