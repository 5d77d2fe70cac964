"""The worlds of tests/world on loopback, started in a harness folder: the deployment
world (tests/world/installers/deploy-world: the registry with small seeded models,
nginx with the installer archives, a receiver for usage reports, empty drives) or the
test world (tests/world/start: the registry, ModelScope files, the catalogue and the
Ollama stand-in deployed in a drive). Each writes world.json once it is up."""

import json
import os
import signal
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEPLOY_WORLD = os.path.join(SOURCE, "tests", "world", "installers", "deploy-world")
TEST_WORLD = os.path.join(SOURCE, "tests", "world", "start")


class WorldError(RuntimeError):
    pass


class World:
    """A world running in `folder` (its files) with its output in `log`. `description`
    is its world.json, `environment` the variables a program uses to reach it."""

    def __init__(self, scope, script, arguments, folder, log, timeout=120.0):
        self.folder, self.log = folder, log
        os.makedirs(folder, exist_ok=True)
        with open(log, "ab") as output:
            # Its own session: a Ctrl-C at the terminal reaches the caller, which stops
            # the world in order.
            self.process = scope.spawn([sys.executable, script, "--dir", folder, *arguments],
                                       stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.description = self._wait_for_description(timeout)
        self.environment = dict(self.description["environment"])

    @classmethod
    def deploy(cls, scope, folder, log, build_dir, api=False, timeout=120.0):
        """The deployment world; `api` adds the maker's catalogue of its models."""
        arguments = ["--build-dir", build_dir] + (["--api"] if api else [])
        return cls(scope, DEPLOY_WORLD, arguments, folder, log, timeout)

    @classmethod
    def test(cls, scope, folder, log, arguments=(), timeout=120.0):
        """The test world (`arguments`: --limit-rate RATE, --no-ollama)."""
        return cls(scope, TEST_WORLD, list(arguments), folder, log, timeout)

    def _wait_for_description(self, timeout):
        path = os.path.join(self.folder, "world.json")
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(path) as f:
                    return json.load(f)
            except (OSError, ValueError):  # not there yet, or still being written
                pass
            if self.process.poll() is not None or time.monotonic() > deadline:
                state = (f"ended with {self.process.returncode}" if self.process.poll() is not None
                         else f"not up within {timeout:.0f} s")
                self.stop()
                raise WorldError(f"the world did not start ({state}):\n{self.output()}")
            time.sleep(0.1)

    def output(self, limit=6000):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-limit:]
        except OSError:
            return ""

    def stop(self, timeout=30.0):
        """SIGTERM to the world's session; the world stops its servers itself."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
