#!/usr/bin/python3
"""The real vantrel window driven as a person would, by the texts on screen, through
the accessibility bus: under Xvfb with its own D-Bus session, against the deployment
world (tests/world/installers/deploy-world), from a fresh home to a running chat
client. Prints the worst gap of a UI-thread heartbeat during the deployment."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "world"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "parlet"))
from stop_below import processes_below, stop_below  # noqa: E402
import xwd_png  # noqa: E402

TIMEOUT = 240
STALL_LIMIT = 0.5  # seconds: the worst heartbeat round trip accepted


def log(text):
    print(f"[window-e2e {time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_for(what, probe, timeout=TIMEOUT, interval=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = probe()
        except Exception:  # a widget that went away while it was looked at
            value = None
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Session:
    """Xvfb, a D-Bus session bus and the accessibility bus, ended in reverse order."""

    def __init__(self, folder):
        self.processes = []
        self.fbdir = os.path.join(folder, "fb")
        os.makedirs(self.fbdir)
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1366x768x24",
                                 "-fbdir", self.fbdir, "-nolisten", "tcp"], pass_fds=[write])
        os.close(write)
        self.processes.append(xvfb)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read)
        os.environ["DISPLAY"] = ":" + display.decode().strip()
        output = subprocess.run(["dbus-launch", "--sh-syntax"], capture_output=True, text=True,
                                check=True).stdout
        for line in output.splitlines():
            if "=" in line and not line.startswith("export"):
                key, value = line.rstrip(";").split("=", 1)
                os.environ[key] = value.strip("'")
        self.dbus_pid = int(os.environ["DBUS_SESSION_BUS_PID"])
        os.environ["NO_AT_BRIDGE"] = "0"
        os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        os.environ["QT_ACCESSIBILITY"] = "1"
        for launcher in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
            if os.path.exists(launcher):
                self.processes.append(subprocess.Popen([launcher, "--launch-immediately"]))
                break
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "toolkit-accessibility",
                        "true"], capture_output=True)
        time.sleep(1)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        try:
            os.kill(self.dbus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


class World:
    def __init__(self, source, build, folder):
        self.folder = folder
        self.log = open(os.path.join(folder, "world.log"), "w")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(source, "tests/world/installers/deploy-world"),
             "--dir", folder, "--build-dir", build],
            stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        path = os.path.join(folder, "world.json")
        wait_for("the deployment world", lambda: os.path.exists(path), timeout=120)
        with open(path) as f:
            self.description = json.load(f)

    def close(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(30)
        # What the window deployed into the world's drives (Ollama's server, Parlet) goes too.
        stopped = stop_below(self.folder)
        left = processes_below(self.folder)
        log(f"stopped {len(stopped)} process(es) started below the world; left: {left}")


# --- the accessibility tree -------------------------------------------------------

def pyatspi_module():
    import pyatspi  # noqa: E402 (after the bus address is known)
    return pyatspi


def application(name):
    pyatspi = pyatspi_module()
    names = []
    for app in pyatspi.Registry.getDesktop(0):
        names.append(app.name if app is not None else None)
        if app is not None and app.name.lower() == name.lower():
            return app
    application.seen = names
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    pyatspi = pyatspi_module()
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def text_of(node):
    name = node.name or ""
    try:
        text = node.queryText()
        name += "\n" + text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    except Exception:
        pass
    return name


def find(root, text, role=None, visible=True, exact=False):
    for node in walk(root):
        try:
            if role is not None and node.getRoleName() != role:
                continue
            content = text_of(node)
        except Exception:
            continue
        hit = (text == node.name) if exact else (text in content)
        if hit and (not visible or showing(node)):
            return node
    return None


def running_from(executable):
    """True while a process runs the given executable."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    return True
            except OSError:
                pass
    return False


def press_found(what, lookup, timeout=TIMEOUT):
    """Finds a control and presses it; a control that the window re-created between the
    lookup and the press (its accessible object is gone) is looked up again."""
    deadline = time.monotonic() + timeout
    while True:
        node = wait_for(what, lookup, timeout=max(1, deadline - time.monotonic()))
        try:
            press(node)
            return node
        except Exception as error:  # GLib.GError: the object left the bus
            if time.monotonic() > deadline:
                raise
            log(f"{what}: {error}; looking it up again")
            time.sleep(0.2)


KEY_RETURN = 0xff0d  # X keysym


def key(keysym):
    """A key press and release as the keyboard would give it (XTest, through the
    accessibility registry), to whatever has the keyboard focus."""
    pyatspi = pyatspi_module()
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "showMenu", "ShowMenu"):
            action.doAction(i)
            return
    action.doAction(0)


# --- the steps ---------------------------------------------------------------------

def round_trip(ask):
    start = time.monotonic()
    try:
        ask()
    except Exception:  # a node that left the bus still answered
        pass
    return time.monotonic() - start


class Heartbeat(threading.Thread):
    """Asks the window for one property every 20 ms; each answer comes from its UI
    thread, so the longest round trip bounds the longest stall of that thread. Each
    time it also asks the accessibility registry (another process): a slow answer of
    the window between two prompt ones of the registry is the window's own stall,
    while both slow at once is the machine or the bus being busy (`worst_own` leaves
    those out)."""

    PROMPT = 0.1  # seconds: a registry answer this fast means the bus was not held up

    def __init__(self, node):
        super().__init__(daemon=True)
        self.node = node
        self.worst = 0.0
        self.worst_own = 0.0
        self.samples = 0
        self.stop = threading.Event()

    def run(self):
        desktop = pyatspi_module().Registry.getDesktop(0)
        registry_before = round_trip(lambda: desktop.childCount)
        while not self.stop.is_set():
            gap = round_trip(lambda: self.node.childCount)
            registry_after = round_trip(lambda: desktop.childCount)
            own = max(registry_before, registry_after) < self.PROMPT
            if gap > STALL_LIMIT:
                log(f"the UI thread answered after {gap * 1000:.0f} ms (registry "
                    f"{registry_before * 1000:.0f}/{registry_after * 1000:.0f} ms around it)")
            self.worst = max(self.worst, gap)
            if own:
                self.worst_own = max(self.worst_own, gap)
            registry_before = registry_after
            self.samples += 1
            time.sleep(0.02)

    def summary(self):
        return (f"{self.samples} samples, worst gap {self.worst * 1000:.0f} ms, "
                f"{self.worst_own * 1000:.0f} ms with the registry answering promptly around it")


def choose_model_in_selection_dialog(app, display_name):
    """The model selection dialog: the card of the model, then "确定"."""
    combo = wait_for("the model box", lambda: find(app, "（推荐）", role="combo box"))
    press(combo)
    wait_for("the model selection dialog", lambda: find(app, "确定", role="push button"))
    press_found(f"the card of {display_name}",
                lambda: find(app, display_name, role="push button", exact=True))
    press_found("确定", lambda: find(app, "确定", role="push button"))
    wait_for("the chosen model in the box", lambda: find(app, display_name, role="combo box"))


def manage_models_in_download_dialog(app, download, cancel, delete, select, before_close=None):
    """The model download dialog: download one model, start and cancel another, delete a
    model from its card menu, mark one with "选中" and close. Answers the marked display
    name."""
    press_found("下载其它模型 >>", lambda: find(app, "下载其它模型", role="push button"))

    def card(display_name):
        return find(app, display_name, role="push button", exact=True)

    def on_card(display_name, text, role="push button"):
        """The control `text` of the card of `display_name` (None while there is none)."""
        return find(card(display_name), text, role=role, exact=True)

    def press_on_card(display_name, text):
        press_found(f"{text} on the card of {display_name}", lambda: on_card(display_name, text))

    def wait_on_card(display_name, text, timeout=TIMEOUT):
        wait_for(f"{text} on the card of {display_name}", lambda: on_card(display_name, text), timeout)

    wait_for("the model cards", lambda: card(download), timeout=60)
    dialog = next(child for child in (app.getChildAtIndex(i) for i in range(app.childCount))
                  if child is not None and find(child, download, role="push button", exact=True))
    log(f"download dialog: {dialog.name!r}")

    press_on_card(download, "下载")
    wait_on_card(download, "取消")
    press_on_card(cancel, "下载")
    press_on_card(cancel, "取消")
    wait_on_card(cancel, "下载")
    log(f"{cancel}: download cancelled")
    wait_on_card(download, "选中", timeout=180)
    log(f"{download}: downloaded")

    # The card menu from the keyboard: its button opens it with "删除模型" active, Enter
    # takes it. (A popup menu is not among the application's windows on the bus; a
    # screen reader follows it by its focus events.)
    for attempt in range(3):
        press_on_card(delete, "更多操作")
        time.sleep(1)
        key(KEY_RETURN)
        try:
            wait_on_card(delete, "下载", timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
            log("the card menu did not take Enter; again")
    log(f"{delete}: deleted from its card menu")

    press_on_card(select, "选中")
    wait_on_card(select, "已选中")
    if before_close:
        before_close()
    press_found("关闭", lambda: find(dialog, "关闭", role="push button", exact=True))
    return select


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--shots", default=os.environ.get("VANTREL_WINDOW_SHOTS"),
                        help="a folder for screenshots of the states passed "
                             "(default: $VANTREL_WINDOW_SHOTS; none without it)")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="vantrel-window-e2e-")
    home = os.path.join(folder, "home")
    os.makedirs(home)
    os.environ.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                       "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                       "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                       "XDG_RUNTIME_DIR": os.path.join(folder, "run")})
    os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
    world_dir = os.path.join(folder, "world")
    os.makedirs(world_dir)
    world = session = window = None
    try:
        world = World(args.source, args.build, world_dir)
        os.environ.update(world.description["environment"])
        session = Session(folder)

        def shot(name):
            if args.shots:
                os.makedirs(args.shots, exist_ok=True)
                time.sleep(0.5)  # the last repaint
                xwd_png.xwd_to_png(os.path.join(session.fbdir, "Xvfb_screen0"),
                                   os.path.join(args.shots, name + ".png"))
        window_log = open(os.path.join(folder, "vantrel.log"), "w")
        # The texts looked for are the Chinese ones: a C locale keeps an English system out.
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", LANGUAGE="")
        window = subprocess.Popen([os.path.join(args.build, "bin", "vantrel")], env=environment,
                                  stdout=window_log, stderr=subprocess.STDOUT)
        try:
            app = wait_for("vantrel on the accessibility bus", lambda: application("vantrel"), timeout=60)
        except AssertionError:
            log(f"applications on the bus: {getattr(application, 'seen', None)}; window exit: {window.poll()}")
            raise
        log("window on the accessibility bus")

        # Fresh home: the model box fills with the recommended model.
        combo = wait_for("the model box", lambda: find(app, "（推荐）", role="combo box"), timeout=60)
        log(f"model box: {combo.name!r}")
        shot("1-deployment-page")
        choose_model_in_selection_dialog(app, "DeepSeek-R1 1.5B")
        expected = "deepseek-r1:1.5b"
        log(f"deploying {expected}")

        heartbeat = Heartbeat(app)
        heartbeat.start()
        started = time.monotonic()
        press_found("点击立即部署本地环境", lambda: find(app, "点击立即部署本地环境", role="push button"))
        launch = wait_for("the launch page", lambda: find(app, "立即启动", role="push button"), timeout=TIMEOUT)
        heartbeat.stop.set()
        heartbeat.join()
        log(f"deployed in {time.monotonic() - started:.1f} s; UI heartbeat: {heartbeat.summary()}")
        assert launch is not None

        # The chat client runs with the deployed model in its configuration.
        config_path = os.path.join(home, ".config/Parlet/config.json")

        def configured():
            with open(config_path) as f:
                return json.load(f)["settings"]["ollamaModel"] == expected
        wait_for(f"{config_path} naming {expected}", configured, timeout=60)
        workspace = os.path.join(world.description["drives"][0], "Vantrel")
        if not os.path.isdir(workspace):
            workspace = os.path.join(world.description["drives"][1], "Vantrel")
        parlet = os.path.join(workspace, "parlet_location", "Parlet")
        wait_for("the chat client started", lambda: running_from(parlet), timeout=60)
        display = {"deepseek-r1:1.5b": "DeepSeek-R1 1.5B", "deepseek-r1:7b": "DeepSeek-R1 7B"}
        wait_for("the model label", lambda: find(app, "已选中" + display[expected]))
        log(f"chat client started with {expected}")
        shot("2-launch-page")

        # The download dialog: the window keeps answering while models download.
        dialog_heartbeat = Heartbeat(app)
        dialog_heartbeat.start()
        marked = manage_models_in_download_dialog(app, "DeepSeek-R1 7B", "DeepSeek-R1 8B",
                                                  "DeepSeek-R1 1.5B", "DeepSeek-R1 7B",
                                                  lambda: shot("3-download-dialog"))
        label = "已选中" + marked
        wait_for(label, lambda: find(app, label), timeout=60)
        dialog_heartbeat.stop.set()
        dialog_heartbeat.join()
        shot("4-model-marked")
        log(f"label: {label}; UI heartbeat in the download dialog: {dialog_heartbeat.summary()}")
        # The round trip includes the accessibility bus itself; a stall of the UI thread
        # shows as a gap well above it while the registry answers promptly.
        for where, beat in (("deployment", heartbeat), ("download dialog", dialog_heartbeat)):
            if beat.worst_own > STALL_LIMIT:
                log(f"UI thread stalled {beat.worst_own * 1000:.0f} ms during the {where} "
                    f"(over {STALL_LIMIT * 1000:.0f} ms)")
                return 1
        log("passed")
        return 0
    except Exception:
        for name in ("vantrel.log", "world/world.log"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    sys.stderr.write(f"--- {name}\n" + f.read()[-6000:])
        raise
    finally:
        if window is not None:
            window.terminate()
            try:
                window.wait(10)
            except subprocess.TimeoutExpired:
                window.kill()
        if world is not None:
            world.close()
        if session is not None:
            session.close()
        if args.keep:
            log(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
