#!/usr/bin/python3
"""Parlet through its real window, as a person uses it: under a private Xvfb display with
an accessibility bus, driven by the texts on screen (AT-SPI, python3-pyatspi) against the
Ollama stand-in. Asks a question and sees the streamed answer and the reasoning block,
stops a second answer (the stand-in records that its connection closed), restarts
Parlet, finds the conversation again and regenerates the stopped answer. Writes screenshots into $PARLET_SCREENSHOTS
(default: a temporary folder) and names them on its output.

Usage: parlet_e2e.py PARLET_EXECUTABLE OLLAMA_STANDIN"""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "world", "ollama"))
import xwd_png  # noqa: E402
from standin_store import free_port, seed_store  # noqa: E402

PARLET, STANDIN = (sys.argv[1:3] + ["", ""])[:2]
QUESTION = "2 + 2 等于几？"


def wait_until(predicate, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class Session:
    """Xvfb, a D-Bus session with the accessibility bus, the stand-in, a fresh HOME."""

    def __init__(self, **overrides):
        self.folder = tempfile.mkdtemp(prefix="parlet-e2e-")
        self.shots = os.environ.get("PARLET_SCREENSHOTS") or os.path.join(self.folder, "shots")
        os.makedirs(self.shots, exist_ok=True)
        self.home = os.path.join(self.folder, "home")
        seed_store(os.path.join(self.folder, "models"), ["deepseek-r1:7b"])
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        self.processes = []
        display = self._start_xvfb()
        self.chat_log = os.path.join(self.folder, "chat.jsonl")
        port = free_port()
        self.environment = {
            **os.environ, "HOME": self.home, "DISPLAY": display,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0", "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN",
            "OLLAMA_HOST": f"127.0.0.1:{port}", "OLLAMA_MODELS": os.path.join(self.folder, "models"),
            "OLLAMA_NOPRUNE": "1", "OLLAMA_STANDIN_CHAT_RATE": "25",
            "OLLAMA_STANDIN_CHAT_LOG": self.chat_log,
            "OLLAMA_STANDIN_GPU_BYTES": str(8 * 1000 ** 3),
        }
        self.environment.pop("QT_QPA_PLATFORM", None)
        self.environment.update(overrides)
        output = subprocess.run(["dbus-launch", "--sh-syntax"], env=self.environment,
                                capture_output=True, text=True, check=True).stdout
        for line in output.splitlines():
            if "=" in line and line.startswith("DBUS_SESSION_BUS"):
                key, value = line.split("=", 1)
                self.environment[key] = value.rstrip(";").strip("'")
        self.dbus_pid = int(self.environment.get("DBUS_SESSION_BUS_PID", "0"))
        os.environ.update({k: self.environment[k] for k in
                           ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR")})
        self._spawn([STANDIN, "serve"], "ollama.log")
        wait_until(lambda: self._port_open(port), 10)
        self.parlet = None

    def _start_xvfb(self):
        self.fbdir = os.path.join(self.folder, "fb")
        os.makedirs(self.fbdir)
        for number in random.sample(range(200, 900), 20):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24",
                                     "-fbdir", self.fbdir, "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}") or
                          xvfb.poll() is not None, 10) and xvfb.poll() is None:
                self.processes.append(xvfb)
                return f":{number}"
            xvfb.kill()
            xvfb.wait()
        raise RuntimeError("Xvfb did not start")

    @staticmethod
    def _port_open(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def _spawn(self, argv, log):
        process = subprocess.Popen(argv, env=self.environment, start_new_session=True,
                                   stdout=open(os.path.join(self.folder, log), "ab"),
                                   stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def start_parlet(self, parlet=None):
        self.parlet = self._spawn([parlet or PARLET, "--no-sandbox"], "parlet.log")
        return self.parlet

    def stop_parlet(self):
        self.parlet.send_signal(signal.SIGTERM)
        self.parlet.wait(10)

    def screenshot(self, name):
        path = os.path.join(self.shots, name + ".png")
        xwd_png.xwd_to_png(os.path.join(self.fbdir, "Xvfb_screen0"), path)
        print(f"screenshot: {path}", flush=True)

    def chat_events(self):
        if not os.path.exists(self.chat_log):
            return []
        with open(self.chat_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    process.kill()
                process.wait()
        if self.dbus_pid:
            os.kill(self.dbus_pid, signal.SIGTERM)
        shutil.rmtree(os.path.join(self.folder, "fb"), ignore_errors=True)


class Screen:
    """The Parlet window as the accessibility bus shows it."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.app = wait_until(self._find_app, 30, 0.3)
        if not self.app:
            desktop = pyatspi.Registry.getDesktop(0)
            names = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
            raise AssertionError(f"Parlet did not appear on the accessibility bus: {names}")

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.lower() == "parlet":
                return app
        return None

    def all(self):
        found, stack = [], [self.app]
        while stack:
            node = stack.pop()
            try:
                found.append(node)
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:  # nodes may go while the tree is walked
                continue
        return [n for n in found if n is not None]

    def names(self):
        out = []
        for node in self.all():
            try:
                out.append(node.name)
            except Exception:
                pass
        return out

    def find(self, predicate, timeout=20.0):
        def look():
            for node in self.all():
                try:
                    if predicate(node):
                        return node
                except Exception:
                    continue
            return None
        return wait_until(look, timeout, 0.2)

    def by_name(self, text, role=None, timeout=20.0, exact=True):
        def match(node):
            name = node.name or ""
            hit = name == text if exact else text in name
            return hit and (role is None or node.getRoleName() == role)
        return self.find(match, timeout)

    def press(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
                action.doAction(i)
                return
        action.doAction(0)

    def type_into(self, node, text):
        editable = node.queryEditableText()
        editable.setTextContents(text)


class ParletEndToEnd(unittest.TestCase):
    def test_chat_reasoning_stop_and_history(self):
        import pyatspi
        session = Session()
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        self.assertTrue(screen.by_name("有什么可以帮你的？"), screen.names())
        session.screenshot("1-empty")

        # Ask: the reasoning block shows while thinking, then the answer streams in.
        screen.type_into(screen.by_name("输入消息"), QUESTION)
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("思考中…", timeout=10), screen.names())
        session.screenshot("2-thinking")
        self.assertTrue(screen.by_name("已深度思考（用时", exact=False, timeout=20), screen.names())
        self.assertTrue(screen.by_name("tokens/s", exact=False, timeout=30), screen.names())
        # Where the model runs, beside its speed (the stand-in's card holds it).
        self.assertTrue(screen.by_name("tokens/s  ·  GPU", exact=False, timeout=10), screen.names())
        answer = screen.by_name("结论：2 + 2 = 4", exact=False, timeout=5)
        self.assertTrue(answer, screen.names())
        self.assertTrue(screen.by_name("python", "label", timeout=5), screen.names())
        self.assertTrue(screen.by_name("最终答案为 4", exact=False, timeout=5), screen.names())
        session.screenshot("3-answered")

        # Ask again and stop while it streams: the partial answer stays.
        screen.type_into(screen.by_name("输入消息"), "再算一次")
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("思考中…", timeout=10), screen.names())
        time.sleep(0.5)
        stop = screen.by_name("停止", "push button")
        clicked = time.time()
        screen.press(stop)
        self.assertTrue(screen.by_name("已停止", exact=False, timeout=10), screen.names())
        closed = wait_until(lambda: [e for e in session.chat_events() if e["event"] == "closed"], 5)
        self.assertTrue(closed, session.chat_events())
        print(f"stop: the stand-in saw the connection close {closed[0]['at'] - clicked:.3f} s "
              "after the click", flush=True)
        session.screenshot("4-stopped")
        requests = [e["body"] for e in session.chat_events() if e["event"] == "request"]
        self.assertEqual(len(requests), 2)
        second = requests[1]
        self.assertEqual([m["role"] for m in second["messages"]], ["user", "assistant", "user"])
        self.assertNotIn("思考", second["messages"][1]["content"])  # no reasoning sent back
        self.assertEqual(second["options"]["temperature"], 0.6)
        self.assertGreaterEqual(second["options"]["num_ctx"], 8192)
        self.assertEqual(second["keep_alive"], "30m")

        # Restart: the conversation is in the list and opens with its messages.
        session.stop_parlet()
        session.start_parlet()
        screen = Screen(pyatspi)
        item = screen.by_name(QUESTION, "list item", timeout=20)
        self.assertTrue(item, screen.names())
        screen.press(item)
        self.assertTrue(screen.by_name("结论：2 + 2 = 4", exact=False, timeout=10), screen.names())
        self.assertTrue(screen.by_name("已停止", exact=False, timeout=5), screen.names())
        session.screenshot("5-restarted")

        # Regenerate the stopped answer: it is replaced by a whole one.
        screen.press(screen.by_name("重新生成", "push button"))
        finished = wait_until(lambda: sum("tokens/s" in name for name in screen.names()) == 2, 30)
        self.assertTrue(finished, screen.names())
        self.assertFalse([name for name in screen.names() if "已停止" in name])
        requests = [e["body"] for e in session.chat_events() if e["event"] == "request"]
        self.assertEqual([m["content"] for m in requests[-1]["messages"]],
                         [QUESTION, second["messages"][1]["content"], "再算一次"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
