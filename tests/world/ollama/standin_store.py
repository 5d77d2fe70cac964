"""Helpers for tests that run the Ollama stand-in: a free loopback port and a store that
holds models without any weights (a manifest with no layers is enough to chat)."""

import json
import os
import socket

MANIFEST = json.dumps({"schemaVersion": 2, "config": {"digest": "sha256:" + "0" * 64, "size": 0},
                       "layers": []})


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def seed_store(models_dir, names):
    """Writes a manifest for every "model:tag" of `names` into the store at models_dir."""
    for name in names:
        model, tag = name.split(":")
        folder = os.path.join(models_dir, "manifests", "registry.ollama.ai", "library", model)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, tag), "w") as f:
            f.write(MANIFEST)
