"""The world's model registry: a real docker-registry with filesystem storage whose
redirect middleware answers blob GETs with 307 to an nginx serving the storage folder
under a second host name ("localhost"), plus pushing small Ollama-shaped models into it."""

import hashlib
import http.client
import json
import os
import random
import socket
import subprocess
import time
import urllib.parse

MANIFEST_TYPE = "application/vnd.docker.distribution.manifest.v2+json"
CONFIG_TYPE = "application/vnd.docker.container.image.v1+json"
MODEL_TYPE = "application/vnd.ollama.image.model"
TEMPLATE_TYPE = "application/vnd.ollama.image.template"
LICENSE_TYPE = "application/vnd.ollama.image.license"
PARAMS_TYPE = "application/vnd.ollama.image.params"

MIB = 1024 * 1024

# (name as the catalogue uses it, model layer size, family, parameter size)
DEFAULT_MODELS = [
    ("deepseek-r1:1.5b", 3 * MIB, "qwen2", "1.8B"),
    ("deepseek-r1:7b", 24 * MIB, "qwen2", "7.6B"),
    ("nomic-embed-text:latest", 2 * MIB, "nomic-bert", "137M"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A port that free_port() answered can be taken by another program before the server
# binds it (tests run in parallel): a server that did not get its port is started again
# on another one, at most this often.
START_ATTEMPTS = 5


def listens_on(pid, port):
    """True when process `pid` holds the listening socket of 127.0.0.1:`port`."""
    local = f"0100007F:{port:04X}"
    try:
        with open("/proc/net/tcp") as table:
            next(table)
            inodes = {f"socket:[{fields[9]}]" for fields in map(str.split, table)
                      if fields[1] == local and fields[3] == "0A"}
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") in inodes:
                return True
        except OSError:
            pass
    return False


def wait_for_port(port, timeout_s=10.0):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


# The world's host names when it plays remote hosts (`names`): nothing resolves them but
# the test proxies (tests/world/network/netparts.py), which map them to 127.0.0.1.
REMOTE_NAMES = {"registry": "registry.vantrel.test", "storage": "storage.vantrel.test",
                "files": "files.vantrel.test", "api": "api.vantrel.test"}


class RegistryWorld:
    """Starts docker-registry and nginx below `folder`; stop() ends both. With `names`
    the addresses handed out (registry_remote_url, storage, files, api) use REMOTE_NAMES
    instead of loopback; registry_url stays the loopback address for seeding."""

    def __init__(self, folder, limit_rate="", files_dir="", catalogue_dir="", names=False,
                 storage_limit_rate=""):
        self.names = names
        self.storage_limit_rate = storage_limit_rate
        self.folder = folder
        self.storage = os.path.join(folder, "storage")
        os.makedirs(self.storage, exist_ok=True)
        self.registry_port = 0
        self.nginx_port = 0
        self.processes = []
        self._start_nginx(limit_rate, files_dir, catalogue_dir)
        self._start_registry()

    def _start_checked(self, start, what):
        """Runs start() (which picks a fresh port, spawns the server on it and answers
        (process, port)) until the server itself listens on its port."""
        for _ in range(START_ATTEMPTS):
            process, port = start()
            deadline = time.monotonic() + 10.0
            while time.monotonic() < deadline and process.poll() is None:
                if listens_on(process.pid, port):
                    return
                time.sleep(0.05)
            if process.poll() is None:
                process.kill()
                process.wait()
            self.processes.remove(process)
        raise RuntimeError(f"{what} did not start on a port of its own")

    @property
    def registry_url(self):
        return f"http://127.0.0.1:{self.registry_port}"

    @property
    def registry_remote_url(self):
        """The registry as Vantrel and the Ollama stand-in are told to reach it."""
        if self.names:
            return f"http://{REMOTE_NAMES['registry']}:{self.registry_port}"
        return self.registry_url

    def _host(self, role, default):
        return REMOTE_NAMES[role] if self.names else default

    @property
    def storage_url(self):
        return f"http://{self._host('storage', 'localhost')}:{self.nginx_port}"

    def _spawn(self, argv, log_name):
        with open(os.path.join(self.folder, log_name), "ab") as log:
            process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process

    def _write_registry_config_and_spawn(self):
        config = os.path.join(self.folder, "registry.yml")
        with open(config, "w") as f:
            f.write(f"""version: 0.1
log:
  level: warn
storage:
  filesystem:
    rootdirectory: {self.storage}
  delete:
    enabled: true
  redirect:
    disable: false
http:
  addr: 127.0.0.1:{self.registry_port}
middleware:
  storage:
    - name: redirect
      options:
        baseurl: {self.storage_url}/
""")
        return self._spawn(["docker-registry", "serve", config], "registry.log")

    def _start_registry(self):
        def start():
            self.registry_port = free_port()
            return self._write_registry_config_and_spawn(), self.registry_port

        self._start_checked(start, "docker-registry (see registry.log)")

    @property
    def files_url(self):
        """Other files (model parts, installers) served from `files_dir` under /files/."""
        return f"http://{self._host('files', '127.0.0.1')}:{self.nginx_port}/files"

    @property
    def api_url(self):
        """The catalogue request "/Index/Ds/getModelListV2" answered with
        `catalogue_dir`/<provider>.json (the signature is not checked)."""
        return f"http://{self._host('api', '127.0.0.1')}:{self.nginx_port}"

    def _write_nginx_config_and_spawn(self, limit_rate, files_dir, catalogue_dir):
        nginx_dir = os.path.join(self.folder, "nginx")
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(nginx_dir, "tmp", sub), exist_ok=True)
        user = "user root;\n" if os.geteuid() == 0 else ""
        rate = f"    limit_rate {limit_rate};\n" if limit_rate else ""
        if self.storage_limit_rate:  # the registry's blobs only, not the other files
            rate += f"    location / {{ limit_rate {self.storage_limit_rate}; }}\n"
        files = f"    location /files/ {{ alias {files_dir}/; }}\n" if files_dir else ""
        if catalogue_dir:
            files += (f"    location = /Index/Ds/getModelListV2 {{ root {catalogue_dir}; "
                      "default_type application/json; try_files /$arg_provider.json =404; }\n")
        temp = "".join(f"  {sub}_temp_path {nginx_dir}/tmp/{sub};\n"
                       for sub in ("proxy", "fastcgi", "uwsgi", "scgi"))
        conf = os.path.join(nginx_dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
worker_processes 1;
{user}pid {nginx_dir}/nginx.pid;
error_log {nginx_dir}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  default_type application/octet-stream;
  log_format world '$request_method $uri $status $bytes_sent $http_range';
  access_log {nginx_dir}/access.log world;
  client_body_temp_path {nginx_dir}/tmp/body;
{temp}  sendfile on;
  server {{
    listen 127.0.0.1:{self.nginx_port};
    server_name localhost 127.0.0.1;
    root {self.storage};
{rate}{files}  }}
}}
""")
        return self._spawn(["nginx", "-p", nginx_dir + "/", "-c", conf], "nginx.log")

    def _start_nginx(self, limit_rate, files_dir, catalogue_dir):
        def start():
            self.nginx_port = free_port()
            process = self._write_nginx_config_and_spawn(limit_rate, files_dir, catalogue_dir)
            return process, self.nginx_port

        self._start_checked(start, "nginx (see nginx/error.log)")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []


def deterministic_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def digest_of(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def _request(base_url, method, path, body=b"", headers=None):
    url = urllib.parse.urlsplit(base_url)
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        return response.status, dict(response.getheaders()), data
    finally:
        connection.close()


def push_blob(base_url, repository, data):
    digest = digest_of(data)
    status, headers, _ = _request(base_url, "POST", f"/v2/{repository}/blobs/uploads/")
    if status != 202:
        raise RuntimeError(f"blob upload start answered {status}")
    location = urllib.parse.urlsplit(headers["Location"])
    query = (location.query + "&" if location.query else "") + "digest=" + digest
    status, _, body = _request(base_url, "PUT", f"{location.path}?{query}", data,
                               {"Content-Type": "application/octet-stream"})
    if status != 201:
        raise RuntimeError(f"blob upload answered {status}: {body[:200]!r}")
    return {"digest": digest, "size": len(data)}


def model_blobs(name, model_size, family, parameter_size):
    """The layers and config of one model: (layers as (media type, bytes), config bytes)."""
    model = deterministic_bytes(name, model_size)
    model = b"GGUF" + model[4:]
    layers = [
        (MODEL_TYPE, model),
        (TEMPLATE_TYPE, b"{{- if .System }}{{ .System }}{{ end }}\n"
                        b"{{- range .Messages }}<|{{ .Role }}|>{{ .Content }}{{ end }}"
                        b"<|Assistant|>"),
        (LICENSE_TYPE, f"MIT License, model {name}\n".encode()),
        (PARAMS_TYPE, json.dumps({"stop": ["<|begin_of_sentence|>", "<|end_of_sentence|>"]},
                                 separators=(",", ":")).encode()),
    ]
    config = {
        "model_format": "gguf",
        "model_family": family,
        "model_families": [family],
        "model_type": parameter_size,
        "file_type": "Q4_K_M",
        "architecture": "amd64",
        "os": "linux",
        "rootfs": {"type": "layers", "diff_ids": [digest_of(data) for _, data in layers]},
    }
    return layers, json.dumps(config, separators=(",", ":")).encode()


def seed_model(base_url, name, model_size, family, parameter_size):
    """Pushes one model; returns the manifest bytes as stored by the registry."""
    model, tag = name.split(":") if ":" in name else (name, "latest")
    repository = f"library/{model}"
    layers, config = model_blobs(name, model_size, family, parameter_size)
    config_ref = push_blob(base_url, repository, config)
    manifest = {
        "schemaVersion": 2,
        "mediaType": MANIFEST_TYPE,
        "config": {"mediaType": CONFIG_TYPE, **config_ref},
        "layers": [{"mediaType": media_type, **push_blob(base_url, repository, data)}
                   for media_type, data in layers],
    }
    body = json.dumps(manifest, separators=(",", ":")).encode()
    status, _, answer = _request(base_url, "PUT", f"/v2/{repository}/manifests/{tag}", body,
                                 {"Content-Type": MANIFEST_TYPE})
    if status != 201:
        raise RuntimeError(f"manifest push of {name} answered {status}: {answer[:300]!r}")
    return body


def seed(base_url, models=DEFAULT_MODELS):
    return {name: seed_model(base_url, name, size, family, parameters)
            for name, size, family, parameters in models}
