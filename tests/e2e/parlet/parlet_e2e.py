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
import signal
import socket
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "world", "ollama"))
import harness  # noqa: E402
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


_display_bed = _display = None


def shared_display():
    """One display with its buses for every test of the file: the accessibility client
    (pyatspi) stays with the first bus it met. Ended by tearDownModule."""
    global _display_bed, _display
    if _display is None:
        _display_bed = harness.Harness("parlet-e2e-display-")
        home = _display_bed.home()
        _display = _display_bed.display("1280x800", base=_display_bed.environment(home))
        _display.export()
    return _display_bed, _display


def tearDownModule():
    if _display_bed is not None:
        left = _display_bed.close()
        assert not left, f"still running after the tests: {left}"


class Session:
    """A fresh HOME and the stand-in on the file's display; `close` ends what it started."""

    def __init__(self, **overrides):
        display_bed, display = shared_display()
        self.bed = harness.Harness("parlet-e2e-", parent=display_bed)
        self.folder = self.bed.folder
        self.shots = os.environ.get("PARLET_SCREENSHOTS") or tempfile.mkdtemp(prefix="parlet-e2e-shots-")
        os.makedirs(self.shots, exist_ok=True)
        home = self.bed.home()
        self.home = home.path
        seed_store(os.path.join(self.folder, "models"), ["deepseek-r1:7b"])
        self.display = display
        self.chat_log = os.path.join(self.folder, "chat.jsonl")
        port = free_port()
        self.environment = self.bed.environment(home, display, {
            "LANG": "zh_CN.UTF-8", "LANGUAGE": "zh_CN",
            "OLLAMA_HOST": f"127.0.0.1:{port}", "OLLAMA_MODELS": os.path.join(self.folder, "models"),
            "OLLAMA_NOPRUNE": "1", "OLLAMA_STANDIN_CHAT_RATE": "25",
            "OLLAMA_STANDIN_CHAT_LOG": self.chat_log,
            "OLLAMA_STANDIN_GPU_BYTES": str(8 * 1000 ** 3),
        })
        self.environment.pop("QT_QPA_PLATFORM", None)
        self.environment.update(overrides)
        self._spawn([STANDIN, "serve"], "ollama.log")
        wait_until(lambda: self._port_open(port), 10)
        self.parlet = None

    @staticmethod
    def _port_open(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def _spawn(self, argv, log):
        return self.bed.spawn(argv, env=self.environment, log=log, start_new_session=True)

    def start_parlet(self, parlet=None):
        self.parlet = self._spawn([parlet or PARLET, "--no-sandbox"], "parlet.log")
        return self.parlet

    def stop_parlet(self):
        self.parlet.send_signal(signal.SIGTERM)
        self.parlet.wait(10)

    def screenshot(self, name):
        path = os.path.join(self.shots, name + ".png")
        # The states pictured pass while the answer streams: no waiting for a still screen.
        self.display.screenshot(path, settle=False)
        print(f"screenshot: {path}", flush=True)

    def chat_events(self):
        if not os.path.exists(self.chat_log):
            return []
        with open(self.chat_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        left = self.bed.close()
        assert not left, f"still running after the test: {left}"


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
