"""The harness every test with a window, and scripts/try and scripts/screenshots, run in:
a throw-away folder with a throw-away HOME and XDG folders, a world of tests/world on
loopback, a private display with D-Bus and the accessibility bus, pictures of that
display, and a reaper that ends every process started under it, and nothing else.

    import harness
    with harness.Harness("vantrel-window-e2e-") as bed:
        home = bed.home()
        world = bed.deploy_world(build_dir)
        display = bed.display("1366x768", base=bed.environment(home))
        window = bed.spawn([vantrel], env=bed.environment(home, world, display), log="vantrel.log")
        ...
        display.screenshot("shot.png")

On leaving, the harness stops the world, then the programs, then the display, checks
that none of its processes is left (an AssertionError names them when the block itself
ended without one) and removes the folder unless it was asked to keep it.
Python 3 standard library only (the callers drive windows with Debian's python3-pyatspi).
"""

import os
import shutil
import subprocess
import tempfile
import time

from . import processes
from .display import Display, DisplayError
from .processes import Scope, descendants
from .screen import Picture, read_xwd
from .world import World, WorldError

__all__ = ["Harness", "Home", "Display", "DisplayError", "Scope", "descendants", "Picture",
           "read_xwd", "World", "WorldError"]


class Home:
    """A throw-away HOME with its XDG folders (the runtime folder private, as a session's
    is), below `folder`."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "home")
        self.environment = {
            "HOME": self.path,
            "XDG_CONFIG_HOME": os.path.join(self.path, ".config"),
            "XDG_DATA_HOME": os.path.join(self.path, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.path, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.path, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
        }
        for key, path in self.environment.items():
            os.makedirs(path, exist_ok=True)
        os.chmod(self.environment["XDG_RUNTIME_DIR"], 0o700)


def _log(text):
    print(f"harness: {text}", flush=True)


class Harness:
    """One throw-away folder and the processes started for it (a `processes.Scope`).

    `parent`: a harness whose display (or other processes) this one uses; this one then
    ends only what it started itself. `spare(process)`: processes left running on purpose
    (see processes.Scope). `keep`: the folder stays (HARNESS_KEEP=1 in the environment keeps
    every folder). `log`: where the harness says what it ended (a function taking a line).
    `below`: at the close, also end the programs that run from below the folder however
    they were started (a person running the folder's programs from a second terminal)."""

    def __init__(self, prefix="harness-", keep=False, parent=None, spare=None, log=_log,
                 below=False):
        self.folder = tempfile.mkdtemp(prefix=prefix)
        self.keep = keep or os.environ.get("HARNESS_KEEP") == "1"
        self.below = below
        self.log = log
        self.scope = Scope(parent.scope if parent is not None else None, spare)
        self.worlds, self.displays = [], []
        self.ended, self.left, self.spared = [], [], []
        self._closed = False

    # --- the parts ---------------------------------------------------------------------

    def home(self):
        return Home(self.folder)

    def deploy_world(self, build_dir, api=False, timeout=120.0):
        """tests/world/installers/deploy-world in FOLDER/world (output in world.log)."""
        world = World.deploy(self.scope, os.path.join(self.folder, "world"),
                             os.path.join(self.folder, "world.log"), build_dir, api, timeout)
        self.worlds.append(world)
        return world

    def test_world(self, arguments=(), timeout=120.0):
        """tests/world/start in FOLDER/world (output in world.log)."""
        world = World.test(self.scope, os.path.join(self.folder, "world"),
                           os.path.join(self.folder, "world.log"), arguments, timeout)
        self.worlds.append(world)
        return world

    def display(self, size="1280x800", buses=True, base=None, cursor=False):
        """A private display (see display.Display) whose processes end after the
        programs that use it."""
        display = Display(Scope(self.scope), self.folder, size, buses, base, cursor=cursor)
        self.displays.append(display)
        return display

    def environment(self, *parts, base=None, without=()):
        """`base` (default: this process's environment) without the variables whose names
        start with one of `without`, then each part's variables (a dict, or a Home, World or
        Display), later parts winning."""
        environment = {key: value for key, value in (os.environ if base is None else base).items()
                       if not any(key.startswith(prefix) for prefix in without)}
        for part in parts:
            environment.update(part if isinstance(part, dict) else part.environment)
        return environment

    def spawn(self, argv, env=None, log=None, **popen_arguments):
        """Starts a program of this harness; `log` names a file in the folder for its output."""
        if log is not None:
            with open(os.path.join(self.folder, log), "ab") as output:
                popen_arguments.setdefault("stdout", output)
                popen_arguments.setdefault("stderr", subprocess.STDOUT)
                return self.scope.spawn(argv, env=env, **popen_arguments)
        return self.scope.spawn(argv, env=env, **popen_arguments)

    def output(self, log, limit=6000):
        """The end of a log file in the folder ("" when there is none)."""
        try:
            with open(os.path.join(self.folder, log), errors="replace") as f:
                return f.read()[-limit:]
        except OSError:
            return ""

    # --- the end -----------------------------------------------------------------------

    def stop(self, process, timeout=10.0):
        """Asks one program to end (SIGTERM), then kills it after `timeout` seconds."""
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def close(self):
        """Stops the worlds (each stops its servers), then every other program of the
        harness, then its displays; answers the processes still running afterwards."""
        if self._closed:
            return self.left
        self._closed = True
        started = time.monotonic()
        try:
            for world in self.worlds:
                world.stop()
            display_scopes = [display.scope.token for display in self.displays]
            self.ended = self.scope.stop(keep=display_scopes)
            if self.below:
                self.ended += processes.end(lambda: processes.running_below(self.folder))
            for display in self.displays:
                self.ended += display.scope.stop()
            self.ended += self.scope.stop()
            self.left = self.scope.left()
            if self.below:
                seen = {process.pid for process in self.left}
                self.left += [p for p in processes.running_below(self.folder) if p.pid not in seen]
            self.spared = self.scope.spared()
        finally:
            if not self.keep:
                shutil.rmtree(self.folder, ignore_errors=True)
        ended = ", ".join(map(repr, self.ended)) or "none"
        self.log(f"ended {len(self.ended)} process(es) of its own in "
                 f"{time.monotonic() - started:.1f} s ({ended}); left running: "
                 f"{', '.join(map(repr, self.left)) or 'none'}"
                 + (f"; spared: {', '.join(map(repr, self.spared))}" if self.spared else ""))
        if self.keep:
            self.log(f"kept {self.folder}")
        return self.left

    def __enter__(self):
        return self

    def __exit__(self, kind, _value, _traceback):
        left = self.close()
        if left and kind is None:
            raise AssertionError(f"processes of the harness still run: {left}")
        return False
