#!/usr/bin/python3
"""Parlet through its real window, as a person uses it: under a private Xvfb display with
an accessibility bus, driven by the texts on screen (AT-SPI, python3-pyatspi) against the
Ollama stand-in. Asks a question and sees the streamed answer and the reasoning block,
stops a second answer (the stand-in records that its connection closed), restarts
Parlet, finds the conversation again and regenerates the stopped answer, with its versions.
Further cases: a second start hands over to the running Parlet; a 1,000-turn conversation
opens at its end and scrolls; switching away while an answer streams; Ollama stopped and
started again; a reply whose reasoning lacks its opening tag; a full disk under the history;
a search that jumps to its message; a kill -9 while an answer streams.
Writes screenshots into $PARLET_SCREENSHOTS (default: a temporary folder) and names them
on its output.

Usage: parlet_e2e.py PARLET_EXECUTABLE OLLAMA_STANDIN"""

import json
import os
import shutil
import signal
import socket
import subprocess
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
        self.port = port
        self.start_standin()
        self.parlet = None

    @staticmethod
    def _port_open(port):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0

    def _spawn(self, argv, log):
        return self.bed.spawn(argv, env=self.environment, log=log, start_new_session=True)

    def start_standin(self):
        self.standin = self._spawn([STANDIN, "serve"], "ollama.log")
        wait_until(lambda: self._port_open(self.port), 10)

    def stop_standin(self):
        os.killpg(self.standin.pid, signal.SIGKILL)
        self.standin.wait()
        wait_until(lambda: not self._port_open(self.port), 10)

    def start_parlet(self, parlet=None, wrapper=()):
        self.parlet = self._spawn([*wrapper, parlet or PARLET, "--no-sandbox"], "parlet.log")
        return self.parlet

    def config_path(self):
        return os.path.join(self.environment["XDG_CONFIG_HOME"], "Parlet", "config.json")

    def history_path(self):
        return os.path.join(self.environment["XDG_DATA_HOME"], "Parlet", "history.sqlite3")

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

    @staticmethod
    def text_of(node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def count_apps(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        return sum(1 for i in range(desktop.childCount)
                   if desktop.getChildAtIndex(i) is not None
                   and desktop.getChildAtIndex(i).name.lower() == "parlet")


def seed_long_conversation(path, turns, title="长对话"):
    """A conversation of `turns` questions and answers, each answer following its question,
    written into an existing history file as Parlet writes them."""
    import sqlite3
    db = sqlite3.connect(path)
    with db:
        conversation = db.execute("INSERT INTO conversations(title, model, created_at, updated_at) "
                                  "VALUES(?, 'deepseek-r1:7b', 1, 2)", (title,)).lastrowid
        parent = 0
        for turn in range(turns):
            for role, text in (("user", f"问题 {turn}：请讲一讲第 {turn} 个话题。"),
                               ("assistant", f"回答 {turn}：" + "这是一个段落。" * 30 + "\n\n第二段。")):
                parent = db.execute(
                    "INSERT INTO messages(conversation_id, parent_id, role, content, thinking, model) "
                    "VALUES(?, ?, ?, ?, ?, 'deepseek-r1:7b')",
                    (conversation, parent, role, text, "想一想" if role == "assistant" else "")).lastrowid
    db.close()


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


    def test_versions_after_regenerate(self):
        import pyatspi
        session = Session(OLLAMA_STANDIN_CHAT_RATE="0")
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        screen.type_into(screen.by_name("输入消息"), QUESTION)
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("tokens/s", exact=False, timeout=20), screen.names())
        screen.press(screen.by_name("重新生成", "push button"))
        self.assertTrue(screen.by_name("第 2 个版本，共 2 个", timeout=20), screen.names())
        self.assertTrue(screen.by_name("tokens/s", exact=False, timeout=20), screen.names())
        session.screenshot("versions-2-of-2")
        screen.press(screen.by_name("上一个版本", "push button"))
        self.assertTrue(screen.by_name("第 1 个版本，共 2 个", timeout=10), screen.names())
        session.screenshot("versions-1-of-2")
        requests = [e["body"] for e in session.chat_events() if e["event"] == "request"]
        self.assertEqual(len(requests), 2)
        self.assertEqual(requests[1]["messages"], requests[0]["messages"])  # the same question again

    def test_search_jumps_to_the_message(self):
        import pyatspi
        session = Session(OLLAMA_STANDIN_CHAT_RATE="0")
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        for question in ("第一个问题：量子纠缠是什么？", "第二个问题：天气"):
            screen.press(screen.by_name("＋ 新对话", "push button"))
            screen.type_into(screen.by_name("输入消息"), question)
            screen.press(screen.by_name("发送", "push button"))
            self.assertTrue(wait_until(lambda: sum("tokens/s" in (n or "") for n in screen.names()) == 1, 20))
        # Search from the keyboard's field; the hit names its conversation and context.
        field = screen.by_name("搜索对话")
        screen.type_into(field, "量子纠缠")
        # A hit is its conversation's title over the text around the match.
        hit = screen.find(lambda n: n.getRoleName() == "list item" and "\n" in (n.name or "")
                          and "量子纠缠" in n.name, 5)
        self.assertTrue(hit, screen.names())
        session.screenshot("search-hits")
        screen.press(hit)
        self.assertTrue(screen.by_name("第一个问题：量子纠缠是什么？", "label", timeout=5), screen.names())
        session.screenshot("search-jumped")

        self.assertTrue(screen.by_name("导出", "push button"))  # the Markdown and JSON export

    def test_kill_while_streaming_loses_at_most_a_second(self):
        import pyatspi
        import sqlite3
        rate = 20
        session = Session(OLLAMA_STANDIN_CHAT_RATE=str(rate), OLLAMA_STANDIN_CHAT_TOKENS="400")
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        time.sleep(1)  # the model's traits arrive
        screen.type_into(screen.by_name("输入消息"), QUESTION)
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("结论", exact=False, timeout=20), screen.names())
        time.sleep(2.3)
        os.kill(session.parlet.pid, signal.SIGKILL)
        session.parlet.wait()
        closed = wait_until(lambda: [e for e in session.chat_events() if e["event"] == "closed"], 10)
        self.assertTrue(closed, session.chat_events())
        sent = closed[0]["chunks"]
        db = sqlite3.connect(session.history_path())
        thinking, content = db.execute(
            "SELECT thinking, content FROM messages WHERE role = 'assistant'").fetchone()
        db.close()
        # Every chunk but those of the last second (and the one in flight) is in the file.
        kept = len(thinking) + len(content)
        print(f"kill -9 while streaming: {sent} chunks sent, {kept} characters kept "
              f"(at most {3 * (rate + 1)} may go)", flush=True)
        self.assertGreaterEqual(kept, 3 * (sent - rate - 1) - 3)
        session.start_parlet()
        screen = Screen(pyatspi)
        screen.press(screen.by_name(QUESTION, "list item"))
        self.assertTrue(screen.by_name("结论", exact=False, timeout=10), screen.names())
        self.assertTrue(screen.by_name("未完成", timeout=5), screen.names())
        session.screenshot("after-kill")

    def test_second_start_hands_over_with_the_configured_model(self):
        import pyatspi
        session = Session()
        self.addCleanup(session.close)
        seed_store(session.environment["OLLAMA_MODELS"], ["deepseek-r1:1.5b"])
        os.makedirs(os.path.dirname(session.config_path()))
        with open(session.config_path(), "w") as f:
            json.dump({"settings": {"aiProvider": "ollama", "ollamaModel": "deepseek-r1:7b"}}, f)
        first = session.start_parlet()
        screen = Screen(pyatspi)
        self.assertTrue(screen.by_name("deepseek-r1:7b", "combo box", timeout=10), screen.names())
        # Vantrel switches the model and launches Parlet again.
        with open(session.config_path()) as f:
            config = json.load(f)
        config["settings"]["ollamaModel"] = "deepseek-r1:1.5b"
        with open(session.config_path(), "w") as f:
            json.dump(config, f, indent=4)
        second = session._spawn([PARLET, "--no-sandbox"], "parlet-second.log")
        self.assertEqual(second.wait(15), 0)
        self.assertIsNone(first.poll())
        # The picker (its accessible name is the model it shows) took config.json's model.
        self.assertTrue(screen.by_name("deepseek-r1:1.5b", "combo box", timeout=10), screen.names())
        self.assertEqual(screen.count_apps(), 1)
        session.screenshot("second-start")

    def test_long_conversation_opens_at_its_end(self):
        import pyatspi
        session = Session()
        self.addCleanup(session.close)
        session.start_parlet()
        Screen(pyatspi)
        session.stop_parlet()
        seed_long_conversation(session.history_path(), 1000)
        session.start_parlet()
        screen = Screen(pyatspi)
        item = screen.by_name("长对话", "list item")
        clicked = time.monotonic()
        screen.press(item)
        last = screen.by_name("回答 999：", exact=False, timeout=20)
        self.assertTrue(last, screen.names())
        print(f"1000 turns: the last answer on the accessibility bus {time.monotonic() - clicked:.2f} s "
              "after the click", flush=True)
        self.assertFalse([n for n in screen.names() if n and n.startswith("问题 0：")])
        session.screenshot("long-end")
        # Scrolled to the top, the first question is there to read.
        bar = screen.find(lambda n: n.getRoleName() == "scroll bar" and n.queryValue().maximumValue > 1000)
        self.assertTrue(bar)
        bar.queryValue().currentValue = 0
        self.assertTrue(screen.by_name("问题 0：", exact=False, timeout=10), screen.names()[:50])
        session.screenshot("long-top")
        self.assertIsNone(session.parlet.poll())

    def test_switching_away_keeps_the_answer_streaming(self):
        import pyatspi
        session = Session(OLLAMA_STANDIN_CHAT_RATE="30", OLLAMA_STANDIN_CHAT_TOKENS="150")
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        screen.type_into(screen.by_name("输入消息"), "第一个对话的问题")
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("思考中…", timeout=10), screen.names())
        screen.press(screen.by_name("＋ 新对话", "push button"))
        # The list marks the conversation whose answer is still coming.
        self.assertTrue(screen.by_name("● 第一个对话的问题", "list item", timeout=5), screen.names())
        self.assertTrue(screen.by_name("有什么可以帮你的？"))
        self.assertTrue(screen.by_name("发送", "push button"))  # this one is not streaming
        session.screenshot("switch-away-streaming")
        self.assertFalse([e for e in session.chat_events() if e["event"] == "closed"])
        screen.press(screen.by_name("● 第一个对话的问题", "list item"))
        self.assertTrue(screen.by_name("停止", "push button", timeout=5), screen.names())
        done = wait_until(lambda: [e for e in session.chat_events() if e["event"] == "done"], 30)
        self.assertTrue(done, session.chat_events())
        self.assertTrue(screen.by_name("第一个对话的问题", "list item", timeout=10), screen.names())
        self.assertTrue(screen.by_name("tokens/s", exact=False, timeout=10), screen.names())
        session.screenshot("switch-back-finished")

    def test_ollama_stopped_and_started_again(self):
        import pyatspi
        session = Session()
        self.addCleanup(session.close)
        session.stop_standin()
        session.start_parlet()
        screen = Screen(pyatspi)
        banner = screen.by_name("秒后重试", exact=False, timeout=15)
        self.assertTrue(banner, screen.names())
        session.screenshot("ollama-down")
        session.start_standin()
        # The banner is gone and the model is listed again, both in one look at the window
        # (an empty tree, as a busy accessibility bus may answer, shows neither).
        def back(names):
            return (not [n for n in names if n and "无法连接" in n]
                    and [n for n in names if n and "deepseek-r1:7b" in n])
        self.assertTrue(wait_until(lambda: back(screen.names()), 30, 0.5), screen.names())
        session.screenshot("ollama-back")

    def test_reasoning_without_its_opening_tag(self):
        import pyatspi
        session = Session(OLLAMA_STANDIN_CHAT_FORM="open-missing", OLLAMA_STANDIN_SHOW_THINKING="0",
                          OLLAMA_STANDIN_CHAT_RATE="20")
        self.addCleanup(session.close)
        session.start_parlet()
        screen = Screen(pyatspi)
        time.sleep(1)  # the model's traits arrive
        screen.type_into(screen.by_name("输入消息"), QUESTION)
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("思考中…", timeout=10), screen.names())
        self.assertFalse(screen.by_name("结论：", exact=False, timeout=0.2))  # still reasoning
        session.screenshot("reasoning-without-tag")
        folded = screen.by_name("已深度思考（用时", exact=False, timeout=20)
        self.assertTrue(folded, screen.names())
        seconds = int(folded.name.split("用时 ")[1].split(" 秒")[0])
        self.assertGreaterEqual(seconds, 1)  # about 2 s of reasoning at 20 chunks a second
        self.assertTrue(screen.by_name("结论：2 + 2 = 4", exact=False, timeout=20), screen.names())
        request = [e["body"] for e in session.chat_events() if e["event"] == "request"][0]
        self.assertNotIn("think", request)

    def test_full_disk_keeps_the_question(self):
        import pyatspi
        if shutil.which("unshare") is None or os.geteuid() != 0:
            self.skipTest("needs root and unshare for a small tmpfs")
        session = Session()
        self.addCleanup(session.close)
        data = session.environment["XDG_DATA_HOME"]
        os.makedirs(data, exist_ok=True)
        # Parlet in its own mount namespace, its data folder a 1 MiB tmpfs.
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"])
        if probe.returncode != 0:
            self.skipTest("unshare --mount is not allowed here")
        script = f'mount -t tmpfs -o size=1m parlet-e2e "{data}" && exec "$0" "$@"'
        session.start_parlet(wrapper=["unshare", "--mount", "--propagation", "private", "sh", "-c", script])
        screen = Screen(pyatspi)
        inside = f"/proc/{session.parlet.pid}/root{data}"
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(inside, "Parlet")), 10))
        filler = os.path.join(inside, "filler")
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        long_question = "这个问题很长。" * 4000
        field = screen.by_name("输入消息")
        screen.type_into(field, long_question)
        screen.press(screen.by_name("发送", "push button"))
        banner = screen.by_name("聊天记录无法保存：磁盘已满", exact=False, timeout=10)
        self.assertTrue(banner, screen.names())
        self.assertEqual(screen.text_of(field), long_question)  # the text stays in the box
        self.assertFalse([e for e in session.chat_events() if e["event"] == "request"])
        session.screenshot("disk-full")
        os.remove(filler)
        screen.press(screen.by_name("发送", "push button"))
        self.assertTrue(screen.by_name("tokens/s", exact=False, timeout=30), screen.names())
        self.assertFalse(wait_until(lambda: [n for n in screen.names() if n and "无法保存" in n], 1))
        session.screenshot("disk-room-again")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
