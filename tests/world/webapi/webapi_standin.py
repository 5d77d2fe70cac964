#!/usr/bin/env python3
"""Stand-in for the maker's web API, for tests on loopback.

Serves the catalogue request "/Index/Ds/getModelListV2" behind the signed envelope
(m_id, version_information, nonce_str, sign; the signature is recomputed with the
test key, a nonce is accepted once; anything else is answered with 403), and takes
usage reports at "/report" (form fields kind and data).

Control, for the test that runs it:
  POST /control/catalogue  {"status": 200, "body": "..."}  answer every catalogue
                           request with this; {} goes back to the files in --catalogue-dir
  GET  /control/requests   the catalogue requests seen: path, params, verdict
  GET  /control/reports    the reports received: kind, data
"""
import argparse
import hashlib
import json
import os
import re
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ENVELOPE = ("m_id", "version_information", "nonce_str", "sign")
NONCE = re.compile(r"[A-Za-z0-9]{32}")


class State:
    def __init__(self, sign_key, catalogue_dir):
        self.sign_key = sign_key
        self.catalogue_dir = catalogue_dir
        self.lock = threading.Lock()
        self.answer = None
        self.requests = []
        self.reports = []
        self.nonces = set()


def signature(params, key):
    text = json.dumps({k: params[k] for k in sorted(params) if k != "sign"},
                      ensure_ascii=False, separators=(",", ":"))
    return hashlib.md5((text + key).encode("utf-8")).hexdigest().upper()


def envelope_verdict(state, params):
    missing = [name for name in ENVELOPE if not params.get(name)]
    if missing:
        return "missing " + ",".join(missing)
    if not NONCE.fullmatch(params["nonce_str"]):
        return "bad nonce"
    if params["nonce_str"] in state.nonces:
        return "nonce reused"
    if params["sign"] != signature(params, state.sign_key):
        return "bad sign"
    state.nonces.add(params["nonce_str"])
    return "ok"


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body, content_type="application/json"):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def read_body(self):
            return self.rfile.read(int(self.headers.get("Content-Length") or 0))

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path == "/Index/Ds/getModelListV2":
                # The query is written raw, key=value pairs joined by "&".
                params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
                with state.lock:
                    verdict = envelope_verdict(state, params)
                    state.requests.append({"path": self.path, "params": params, "verdict": verdict})
                    answer = state.answer
                if verdict != "ok":
                    return self.reply(403, json.dumps({"code": 403, "msg": verdict}))
                if answer is not None:
                    return self.reply(answer["status"], answer["body"])
                name = os.path.join(state.catalogue_dir, params.get("provider", "") + ".json")
                if not os.path.isfile(name):
                    return self.reply(200, json.dumps({"code": 404, "msg": "unknown provider"}))
                with open(name, "rb") as f:
                    return self.reply(200, f.read())
            with state.lock:
                if path == "/control/requests":
                    return self.reply(200, json.dumps(state.requests, ensure_ascii=False))
                if path == "/control/reports":
                    return self.reply(200, json.dumps(state.reports, ensure_ascii=False))
            self.reply(404, "{}")

        def do_POST(self):
            body = self.read_body()
            if self.path == "/report":
                form = urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True)
                with state.lock:
                    state.reports.append({k: v[0] for k, v in form.items()})
                return self.reply(200, json.dumps({"code": 200}))
            if self.path == "/control/catalogue":
                answer = json.loads(body or b"{}")
                with state.lock:
                    state.answer = answer if "status" in answer else None
                return self.reply(200, "{}")
            self.reply(404, "{}")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--sign-key", required=True)
    parser.add_argument("--catalogue-dir", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(State(args.sign_key, args.catalogue_dir)))
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
