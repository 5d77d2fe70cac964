#!/usr/bin/python3
"""The real vantrel window driven as a person would, by the texts on screen, through
the accessibility bus: under Xvfb with its own D-Bus session, against the deployment
world (tests/world/installers/deploy-world), from a fresh home to a running chat
client. Prints the worst gap of a UI-thread heartbeat during the deployment."""

import argparse
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import harness  # noqa: E402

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


KEY_RETURN = 0xff0d  # X keysyms
KEY_UP = 0xff52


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


def read_doctor_report(app, shot):
    """诊断报告 from the caption menu: its last entry, taken from the keyboard (the menu
    opens with none active; Up makes the last one active). Waits for the report's verdict,
    checks that its text can be selected, copies it and closes the dialog. Answers the
    report's text."""
    report = None
    for attempt in range(3):
        press_found("菜单", lambda: find(app, "菜单", role="push button", exact=True))
        time.sleep(1)
        key(KEY_UP)
        key(KEY_RETURN)
        try:
            report = wait_for("the report", lambda: find(app, "诊断报告", role="text"), timeout=15)
            break
        except AssertionError:
            if attempt == 2:
                raise
            log("the caption menu did not open the report; again")
    verdicts = ("全部检查通过。", "有检查未通过，请按提示处理。")

    def finished():
        text = text_of(report)
        return text if any(verdict in text for verdict in verdicts) else None
    text = wait_for("the report's verdict", finished, timeout=120)
    pyatspi = pyatspi_module()
    assert report.getState().contains(pyatspi.STATE_SELECTABLE_TEXT) or report.queryText(), \
        "the report's text cannot be selected"
    for part in ("Ollama 0.5.7 已安装", "上运行的是本工具的 Ollama", "个文件校验通过"):
        assert part in text, f"{part!r} missing from the report:\n{text}"
    assert "运行在：CPU" in text or "当前没有加载模型" in text, f"no placement in the report:\n{text}"
    shot("5-doctor-report")
    # The dialog's own buttons (a closed dialog's may linger on the bus).
    dialog = report
    while dialog is not None and dialog.getRoleName() not in ("dialog", "frame", "window"):
        dialog = dialog.parent
    press_found("复制报告", lambda: find(dialog, "复制报告", role="push button", exact=True))
    press_found("关闭", lambda: find(dialog, "关闭", role="push button", exact=True))
    wait_for("the report closed", lambda: find(app, "诊断报告", role="text") is None, timeout=15)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--shots", default=os.environ.get("VANTREL_WINDOW_SHOTS"),
                        help="a folder for screenshots of the states passed "
                             "(default: $VANTREL_WINDOW_SHOTS; none without it)")
    args = parser.parse_args()

    # A throw-away folder and HOME, the deployment world, a display with the accessibility
    # bus; everything started under it ends with it.
    bed = harness.Harness("vantrel-window-e2e-", keep=args.keep, log=log)
    home = bed.home()
    window = None
    try:
        world = bed.deploy_world(args.build)
        session = bed.display("1366x768", base=bed.environment(home))
        session.export()

        def shot(name):
            if args.shots:
                # The window and its dialog above the chat client it started, as a click
                # on them would bring them.
                session.raise_windows(window.pid)
                session.screenshot(os.path.join(args.shots, name + ".png"))
        # The texts looked for are the Chinese ones: a C locale keeps an English system out.
        environment = bed.environment(home, world, session, {"QT_QPA_PLATFORM": "xcb",
                                                            "LC_ALL": "C.UTF-8", "LANGUAGE": ""})
        window = bed.spawn([os.path.join(args.build, "bin", "vantrel")], env=environment,
                           log="vantrel.log")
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
        config_path = os.path.join(home.path, ".config/Parlet/config.json")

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
        # Once the launch has loaded the model: where it runs, beside its name (the stand-in
        # has no graphics card of its own here).
        placed = "已选中" + display[expected] + " \u00b7 CPU"
        wait_for(placed, lambda: find(app, placed), timeout=60)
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

        # The health check from the caption menu, in a dialog a person can select and copy.
        report = read_doctor_report(app, shot)
        log("诊断报告:\n" + report)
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
        for name in ("vantrel.log", "world.log"):
            sys.stderr.write(f"--- {name}\n" + bed.output(name))
        raise
    finally:
        if window is not None:
            bed.stop(window)
        # What the window deployed into the world's drives (Ollama's server, Parlet) ends
        # too; a process of the test still running afterwards fails it.
        left = bed.close()
        if left:
            raise AssertionError(f"still running after the test: {left}")


if __name__ == "__main__":
    sys.exit(main())
