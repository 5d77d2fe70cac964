"""The Ollama stand-in's /api/chat and /api/show, as a real Ollama answers them: the
streamed objects with both reasoning forms, the closing figures, errors before and during
the stream, the length limit, a model load pause, and the end of generation when the
client closes its connection."""

import http.client
import json
import os
import socket
import subprocess
import tempfile
import time
import unittest

from standin_store import free_port, seed_store

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "ollama")


class StandIn:
    def __init__(self, **environment):
        self.folder = tempfile.TemporaryDirectory()
        seed_store(self.folder.name, ["deepseek-r1:7b", "nomic-embed-text:latest"])
        self.log = os.path.join(self.folder.name, "chat.jsonl")
        self.port = free_port()
        env = {**os.environ, "OLLAMA_HOST": f"127.0.0.1:{self.port}",
               "OLLAMA_MODELS": self.folder.name, "OLLAMA_NOPRUNE": "1",
               "OLLAMA_STANDIN_CHAT_RATE": "0", "OLLAMA_STANDIN_CHAT_LOG": self.log,
               **environment}
        self.process = subprocess.Popen(["python3", STANDIN, "serve"], env=env,
                                        stderr=subprocess.DEVNULL)
        for _ in range(100):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.05)
        raise RuntimeError("the stand-in did not start")

    def close(self):
        self.process.kill()
        self.process.wait()
        self.folder.cleanup()

    def post(self, path, body):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.request("POST", path, body=json.dumps(body),
                           headers={"Content-Type": "application/json"})
        try:
            response = connection.getresponse()
            return response, response.read()
        finally:
            connection.close()

    def chat(self, **fields):
        body = {"model": "deepseek-r1:7b", "messages": [{"role": "user", "content": "hi"}], **fields}
        response, data = self.post("/api/chat", body)
        lines = [json.loads(line) for line in data.decode().splitlines() if line.strip()]
        return response, lines

    def events(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]


def texts(lines, field):
    return "".join(line.get("message", {}).get(field, "") for line in lines)


class ChatTest(unittest.TestCase):
    def start(self, **environment):
        server = StandIn(**environment)
        self.addCleanup(server.close)
        return server

    def test_streams_both_reasoning_forms_and_the_closing_figures(self):
        server = self.start()
        response, lines = server.chat(think=True, options={"temperature": 0.6, "num_ctx": 8192})
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "application/x-ndjson")
        self.assertGreater(len(lines), 10)
        self.assertTrue(all(not line["done"] for line in lines[:-1]))
        self.assertIn("2 + 2 = 4", texts(lines, "thinking"))
        self.assertNotIn("<think>", texts(lines, "content"))
        self.assertIn("\\boxed{4}", texts(lines, "content"))
        last = lines[-1]
        self.assertTrue(last["done"])
        self.assertEqual(last["done_reason"], "stop")
        self.assertEqual(last["eval_count"], len(lines) - 1)
        for key in ("eval_duration", "total_duration", "prompt_eval_count"):
            self.assertGreater(last[key], 0, key)
        self.assertIn("load_duration", last)

        _, tagged = server.chat()
        content = texts(tagged, "content")
        self.assertTrue(content.startswith("<think>\n"))
        self.assertIn("</think>\n\n", content)
        self.assertEqual(texts(tagged, "thinking"), "")
        # Chunks are small: the tags arrive split.
        self.assertNotIn("<think>", [line["message"]["content"] for line in tagged])

        request = [e for e in server.events() if e["event"] == "request"][0]
        self.assertEqual(request["body"]["options"], {"temperature": 0.6, "num_ctx": 8192})

    def test_opening_tag_missing_form(self):
        server = self.start(OLLAMA_STANDIN_CHAT_FORM="open-missing")
        _, lines = server.chat()
        content = texts(lines, "content")
        self.assertNotIn("<think>", content)
        self.assertIn("</think>", content)

    def test_errors_before_and_during_the_stream(self):
        server = self.start(OLLAMA_STANDIN_CHAT_FAIL_AFTER="3")
        response, data = server.post("/api/chat", {"model": "nope:1b", "messages": []})
        self.assertEqual(response.status, 404)
        self.assertEqual(json.loads(data), {"error": 'model "nope:1b" not found, try pulling it first'})
        response, data = server.post("/api/chat", {"messages": []})
        self.assertEqual(response.status, 400)
        self.assertIn("error", json.loads(data))

        response, lines = server.chat()
        self.assertEqual(response.status, 200)
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[-1], {"error": "an error was encountered while running the model"})
        self.assertEqual(server.events()[-1]["event"], "failed")

    def test_length_limit_whole_answer_and_load_pause(self):
        server = self.start(OLLAMA_STANDIN_CHAT_LOAD_MS="300", OLLAMA_STANDIN_CHAT_TOKENS="5")
        started = time.monotonic()
        _, lines = server.chat(options={"num_predict": 4})
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.assertEqual(lines[-1]["done_reason"], "length")
        self.assertEqual(lines[-1]["eval_count"], 4)
        self.assertGreaterEqual(lines[-1]["load_duration"], 300_000_000)

        response, data = server.post("/api/chat", {"model": "deepseek-r1:7b", "stream": False,
                                                   "think": True, "messages": []})
        whole = json.loads(data)
        self.assertTrue(whole["done"])
        self.assertIn("2 + 2 = 4", whole["message"]["thinking"])
        self.assertEqual(len(whole["message"]["content"]), 15)  # 5 chunks of 3 characters

    def test_generation_ends_when_the_client_closes(self):
        server = self.start(OLLAMA_STANDIN_CHAT_RATE="20")
        connection = socket.create_connection(("127.0.0.1", server.port))
        body = json.dumps({"model": "deepseek-r1:7b", "messages": [{"role": "user", "content": "x"}]})
        connection.sendall(("POST /api/chat HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            f"Content-Length: {len(body.encode())}\r\n\r\n{body}").encode())
        received = b""
        while received.count(b'"done":false') < 3:
            received += connection.recv(4096)
        connection.close()
        closed_at = time.time()
        for _ in range(50):
            ends = [e for e in server.events() if e["event"] != "request"]
            if ends:
                break
            time.sleep(0.02)
        self.assertEqual(ends[0]["event"], "closed")
        self.assertLess(ends[0]["at"] - closed_at, 0.2)
        self.assertLess(ends[0]["chunks"], 10)

    def test_show_lists_the_capabilities(self):
        server = self.start()
        response, data = server.post("/api/show", {"model": "deepseek-r1:7b"})
        self.assertEqual(response.status, 200)
        shown = json.loads(data)
        self.assertEqual(shown["capabilities"], ["completion", "thinking"])
        self.assertIn("qwen2.context_length", shown["model_info"])
        _, data = server.post("/api/show", {"model": "nomic-embed-text"})
        self.assertEqual(json.loads(data)["capabilities"], ["embedding"])
        response, _ = server.post("/api/show", {"model": "missing:1b"})
        self.assertEqual(response.status, 404)


if __name__ == "__main__":
    unittest.main()
