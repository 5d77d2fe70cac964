"""vantrel-cli doctor against a real deployment: the deployment world
(tests/world/installers/deploy-world --api) deployed into by vantrel-cli, then broken one
part at a time. A healthy deployment passes with exit 0; each broken part is named with
its fix. Where the model runs is checked against a graphics card that the probe sees
through a mount namespace (one drm card laid over /sys/class) and the Ollama
stand-in's pretend card, with the log lines it writes for each cause.
    python3 -m unittest doctor_test   (VANTREL_BUILD_DIR names the build tree)"""

import json
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BUILD = os.environ.get("VANTREL_BUILD_DIR", os.path.join(SOURCE, "build", "default"))
CLI = os.path.join(BUILD, "bin", "vantrel-cli")
sys.path.insert(0, os.path.join(SOURCE, "tests"))
import harness  # noqa: E402
from harness import processes  # noqa: E402

MODEL = "deepseek-r1:1.5b"
CARD_BYTES = 8 * 1000 ** 3
# Runs a command in a mount namespace where /sys/class also holds the folder $0 (the
# probe reads /sys/class/drm/card*/device/mem_info_vram_total).
WITH_CARD = 'mount -t overlay overlay -o lowerdir="$0":/sys/class /sys/class && exec "$@"'


def make_card(folder, memory_bytes):
    """A folder holding one drm card with `memory_bytes` of graphics memory."""
    device = os.path.join(folder, "drm", "card0", "device")
    os.makedirs(device, exist_ok=True)
    with open(os.path.join(device, "mem_info_vram_total"), "w") as f:
        f.write(str(memory_bytes))
    return folder


def card_namespace_works(card):
    try:
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", WITH_CARD,
                               card, "true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def stop_programs_below(folder):
    processes.end(lambda: processes.running_below(folder))


class DoctorWorld(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bed = harness.Harness("vantrel-doctor-")
        try:
            home = cls.bed.home()
            cls.world = cls.bed.deploy_world(BUILD, api=True)
            cls.world_dir = cls.world.folder
            cls.description = cls.world.description
            cls.env = cls.bed.environment(home, cls.world, {"QT_QPA_PLATFORM": "offscreen"},
                                          without=("OLLAMA_", "XDG_", "CUDA_", "VANTREL_"))
            cls.workspace = os.path.join(cls.description["drives"][0], "Vantrel")
            cls.port = int(cls.description["services"]["ollama_port"])
            cls.card = make_card(os.path.join(cls.bed.folder, "card"), CARD_BYTES)
            code, output = cls.run_cli("deploy", "--model", MODEL, "--max-attempts", "3")
            if code != 0:
                raise RuntimeError("the deployment failed:\n" + output)
        except BaseException:
            cls.bed.close()
            raise

    @classmethod
    def tearDownClass(cls):
        left = cls.bed.close()
        assert not left, f"still running after the tests: {left}"

    @classmethod
    def run_cli(cls, *arguments, environment=None, card=False):
        """vantrel-cli; with `card` it sees the graphics card of CARD_BYTES."""
        command = [CLI, *arguments]
        if card:
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c", WITH_CARD, cls.card,
                       *command]
        # The programs it starts (Ollama's server, Parlet) belong to the harness.
        result = subprocess.run(command, env=cls.bed.scope.environment({**cls.env, **(environment or {})}),
                                capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
        return result.returncode, result.stdout + result.stderr

    def doctor(self, card=False):
        code, output = self.run_cli("doctor", "--json", card=card)
        report = json.loads(output[output.index("{"):])
        return code, report

    def failures(self, report):
        return {(c["check"], c["finding"]) for c in report["checks"] if not c["passed"]}

    def load_model(self):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/api/generate",
                                         data=json.dumps({"model": MODEL}).encode())
        with urllib.request.urlopen(request, timeout=60) as answer:
            self.assertEqual(json.load(answer)["done_reason"], "load")

    def path(self, *parts):
        return os.path.join(self.workspace, *parts)

    def first_layer(self):
        """The model's largest blob (its weights)."""
        with open(self.path("ollama_models", "manifests", "registry.ollama.ai", "library",
                            *MODEL.split(":"))) as f:
            layer = max(json.load(f)["layers"], key=lambda layer: layer["size"])
        return self.path("ollama_models", "blobs", layer["digest"].replace(":", "-"))

    # ------------------------------------------------------------------ tests

    def test_a_healthy_deployment_passes(self):
        code, output = self.run_cli("doctor")
        self.assertEqual(code, 0, output)
        self.assertTrue(output.rstrip().endswith("All checks passed."), output)
        self.assertNotIn("\u2717", output)
        code, report = self.doctor()
        self.assertEqual(code, 0)
        self.assertTrue(report["passed"])
        self.assertEqual({c["check"] for c in report["checks"]},
                         {"ollama-installed", "ollama-server", "model-store", "model-files",
                          "chat-client", "gpu", "proxy", "registry", "modelscope", "settings-file",
                          "key-store"})
        versions = [c["subject"] for c in report["checks"] if c["check"] == "ollama-installed"]
        self.assertEqual(versions, ["0.5.7"])

    def test_each_broken_part_is_named_with_its_fix(self):
        saved = {}

        def keep(path):
            with open(path, "rb") as f:
                saved[path] = f.read()

        def put_back(path):
            with open(path, "wb") as f:
                f.write(saved.pop(path))

        def overwrite(path, data):
            keep(path)
            with open(path, "wb") as f:
                f.write(data)

        def move_away(path):
            os.rename(path, path + ".away")

        def move_back(path):
            os.rename(path + ".away", path)

        foreign = []

        def start_foreign_server():
            stop_programs_below(self.path("ollama_location"))
            foreign.append(self.bed.spawn(
                [sys.executable, os.path.join(SOURCE, "tests/world/ollama/ollama"), "serve"],
                env={**self.env, "OLLAMA_HOST": f"127.0.0.1:{self.port}",
                     "OLLAMA_MODELS": os.path.join(self.bed.folder, "foreign-store")},
                stderr=subprocess.DEVNULL, start_new_session=True))
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=1).read()
                    return
                except OSError:
                    time.sleep(0.1)

        def stop_foreign_server():
            self.bed.stop(foreign.pop())
            self.run_cli("launch")

        settings = os.path.join(self.env["XDG_DATA_HOME"], "Vantrel", "config.ini")
        key_store = os.path.join(self.env["XDG_CONFIG_HOME"], "vantrel", "registry")
        services = self.env["VANTREL_SERVICES_CONFIG"]
        modelscope_files = os.path.join(self.world_dir, "files", "modelscope")
        repull = f"vantrel-cli rm {MODEL} && vantrel-cli pull {MODEL}"
        layer = self.first_layer()
        with open(layer, "rb") as f:
            weights = f.read()

        def unreachable_registry():
            with open(services) as f:
                text = f.read()
            overwrite(services, "".join(line if not line.startswith("registry_base_url=")
                                        else "registry_base_url=http://127.0.0.1:1\n"
                                        for line in text.splitlines(True)).encode())

        def refusing_proxy():
            # The world's hosts are loopback, which never goes through a proxy: the
            # registry gets a remote name, which only the proxy could resolve.
            with open(services) as f:
                text = "".join(line.replace("127.0.0.1", "registry.vantrel.test")
                               if line.startswith("registry_base_url=") else line
                               for line in f.read().splitlines(True))
            overwrite(services, (text.rstrip("\n") + "\nproxy=http://user:secret@127.0.0.1:1\n").encode())

        cases = [
            # name, break, mend, the failure named, words of its fix
            ("server stopped", lambda: stop_programs_below(self.path("ollama_location")),
             lambda: self.run_cli("launch"), ("ollama-server", "server-not-running"),
             "vantrel-cli launch"),
            ("another server on the port", start_foreign_server, stop_foreign_server,
             ("ollama-server", "server-foreign"), "moves the workspace's Ollama to a free port"),
            ("Ollama not installed", lambda: move_away(self.path("ollama_location")),
             lambda: move_back(self.path("ollama_location")), ("ollama-installed", "ollama-missing"),
             "vantrel-cli deploy"),
            ("store folder gone", lambda: move_away(self.path("ollama_models")),
             lambda: move_back(self.path("ollama_models")), ("model-store", "store-missing"),
             "vantrel-cli deploy"),
            ("weights altered", lambda: overwrite(layer, bytes(b ^ 0xFF for b in weights)),
             lambda: put_back(layer), ("model-files", "blob-digest-wrong"), repull),
            ("weights cut short", lambda: overwrite(layer, weights[:-1]), lambda: put_back(layer),
             ("model-files", "blob-size-wrong"), repull),
            ("weights gone", lambda: move_away(layer), lambda: move_back(layer),
             ("model-files", "blob-missing"), repull),
            ("manifest damaged",
             lambda: overwrite(self.path("ollama_models", "manifests", "registry.ollama.ai",
                                         "library", *MODEL.split(":")), b"{not json"),
             lambda: put_back(self.path("ollama_models", "manifests", "registry.ollama.ai",
                                        "library", *MODEL.split(":"))),
             ("model-files", "manifest-unreadable"), repull),
            ("Parlet gone", lambda: move_away(self.path("parlet_location")),
             lambda: move_back(self.path("parlet_location")), ("chat-client", "chat-missing"),
             "vantrel-cli deploy"),
            ("Parlet's model not in Ollama", lambda: self.run_cli("select", "deepseek-r1:7b"),
             lambda: self.run_cli("select", MODEL), ("chat-client", "chat-model-not-in-ollama"),
             "vantrel-cli pull deepseek-r1:7b"),
            ("settings file damaged", lambda: overwrite(settings, b"[App]\n"),
             lambda: put_back(settings), ("settings-file", "file-damaged"), "delete it"),
            ("settings file gone", lambda: move_away(settings), lambda: move_back(settings),
             ("settings-file", "file-missing"), "vantrel-cli launch"),
            ("key store damaged", lambda: overwrite(key_store, b"{ half a store"),
             lambda: put_back(key_store), ("key-store", "file-damaged"), "vantrel-cli source"),
            ("registry unreachable", unreachable_registry, lambda: put_back(services),
             ("registry", "unreachable"), "vantrel-cli source modelscope"),
            ("a proxy that refuses", refusing_proxy, lambda: put_back(services),
             ("proxy", "proxy-refused"), "user name and password"),
            ("ModelScope files gone", lambda: move_away(modelscope_files),
             lambda: move_back(modelscope_files), ("modelscope", "unreachable"),
             "vantrel-cli source ollama"),
        ]

        for name, break_it, mend, named, fix in cases:
            with self.subTest(name):
                break_it()
                try:
                    code, report = self.doctor()
                    self.assertEqual(code, 1)
                    self.assertIn(named, self.failures(report))
                    check = next(c for c in report["checks"]
                                 if (c["check"], c["finding"]) == named)
                    self.assertIn(fix, check["fix"])
                    code, output = self.run_cli("doctor")
                    self.assertIn(f"\u2717 {check['text']} \u2014 fix: {check['fix']}\n", output)
                    self.assertNotIn("secret", output)
                finally:
                    mend()
        code, report = self.doctor()
        self.assertEqual(code, 0, self.failures(report))

    def test_where_the_model_runs_and_why(self):
        if not card_namespace_works(self.card):
            self.skipTest("no mount namespace here to show the probe a graphics card")
        gpu = {"OLLAMA_STANDIN_GPU_BYTES": str(CARD_BYTES)}
        # Each case: how Ollama is (re)started, its placement, the cause, words of the fix.
        cases = [
            ("on the card", ("launch",), gpu, "GPU$", None, None),
            ("driver too old", ("launch",), {**gpu, "OLLAMA_STANDIN_GPU_FAULT": "old-driver"},
             "CPU", "driver-too-old", "update the graphics driver"),
            ("card not supported", ("launch",), {**gpu, "OLLAMA_STANDIN_GPU_FAULT": "unsupported"},
             "CPU", "no-compatible-gpu", "nvidia-smi"),
            ("graphics memory taken", ("launch",), {**gpu, "OLLAMA_STANDIN_GPU_FREE_BYTES": "30000000"},
             r"GPU \d+% \+ CPU", "out-of-graphics-memory", "close the programs"),
            ("graphics memory full", ("launch",), {**gpu, "OLLAMA_STANDIN_GPU_FREE_BYTES": "0"},
             "CPU", "out-of-graphics-memory", "close the programs"),
            # The repair flips CUDA_VISIBLE_DEVICES: to -1 first, which hides the card...
            ("hidden by a repair", ("repair",), gpu, "CPU", "devices-hidden", "vantrel-cli repair"),
            # ...and the next step the doctor names, one more repair, brings it back.
            ("repaired again", ("repair",), gpu, "GPU$", None, None),
        ]
        for name, start, environment, label, cause, fix in cases:
            with self.subTest(name):
                code, output = self.run_cli(*start, environment=environment, card=True)
                self.assertEqual(code, 0, output)
                if start == ("launch",):
                    # The launch loads the model and says where it runs, and why not on the card.
                    self.assertRegex(output, f"(?m)^{re.escape(MODEL)} runs on: {label}")
                    if fix is not None:
                        self.assertRegex(output, f"(?m)^Next: .*{re.escape(fix)}")
                self.load_model()
                code, report = self.doctor(card=True)
                check = next(c for c in report["checks"] if c["check"] == "gpu")
                self.assertRegex(check["text"], f"^{re.escape(MODEL)} runs on: {label}")
                if cause is None:
                    self.assertTrue(check["passed"], check)
                    self.assertEqual(code, 0, self.failures(report))
                    continue
                self.assertEqual(code, 1)
                self.assertEqual(check["finding"], "gpu-fallback")
                self.assertEqual(check["placement"]["cause"], cause)
                self.assertIn(fix, check["fix"])
                self.assertIn(check["placement"]["logLine"],
                              open(check["placement"]["logPath"]).read())
        # The probe sees no card: the CPU is right, and nothing is wrong (on a machine
        # whose own card the probe sees, there is no such case).
        code, output = self.run_cli("probe", "--json")
        if json.loads(output)["gpuMemGb"] != 0:
            return
        code, output = self.run_cli("launch")
        self.assertIn(f"{MODEL} runs on: CPU (no graphics card seen)", output)
        self.load_model()
        code, report = self.doctor()
        check = next(c for c in report["checks"] if c["check"] == "gpu")
        self.assertEqual((code, check["finding"]), (0, "gpu-no-card"))
        self.assertIn("runs on: CPU (no graphics card seen)", check["text"])


if __name__ == "__main__":
    unittest.main()
