"""A private X display: Xvfb with its screen kept in a file (for pictures), a D-Bus
session bus and the accessibility bus, so that Qt programs on it show their widgets to
AT-SPI (python3-pyatspi) as they would to a screen reader."""

import os
import select
import subprocess
import time

from . import screen

AT_SPI_LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


class DisplayError(RuntimeError):
    pass


class Display:
    """Xvfb (`size` as WIDTHxHEIGHT, 24 bits; the pointer drawn with `cursor`), and with
    `buses` a D-Bus session and the accessibility bus. Its processes belong to `scope`; `base` is the environment they
    start from (a throw-away HOME: dbus-launch and gsettings write below it).
    `environment` holds what a program on this display needs."""

    def __init__(self, scope, folder, size="1280x800", buses=True, base=None, timeout=30.0,
                 cursor=False):
        self.scope = scope
        self.fbdir = os.path.join(folder, "fb")
        os.makedirs(self.fbdir, exist_ok=True)
        base = dict(os.environ if base is None else base)
        self.environment = {"DISPLAY": self._start_xvfb(folder, size, timeout, cursor)}
        if buses:
            base.update(self.environment)
            self.environment.update(self._start_session_bus(base, timeout))
            base.update(self.environment)
            self._start_accessibility_bus(base, folder, timeout)
            self.environment.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                     "QT_ACCESSIBILITY": "1", "NO_AT_BRIDGE": "0"})

    def _start_xvfb(self, folder, size, timeout, cursor):
        """Xvfb on a display number it picks itself (-displayfd: no race for a free one);
        without `cursor` the pointer is not drawn (it would sit in the middle of every
        picture)."""
        read, write = os.pipe()
        try:
            with open(os.path.join(folder, "xvfb.log"), "ab") as log:
                self.xvfb = self.scope.spawn(
                    ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24",
                     "-fbdir", self.fbdir, "-nolisten", "tcp", "-noreset"]
                    + ([] if cursor else ["-nocursor"]),
                    pass_fds=[write], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                    start_new_session=True)
            os.close(write)
            write = -1
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read], [], [], left)[0]:
                    raise DisplayError(f"Xvfb gave no display number within {timeout:.0f} s")
                chunk = os.read(read, 16)
                if not chunk:
                    raise DisplayError(f"Xvfb ended with {self.xvfb.wait()} (see xvfb.log)")
                number += chunk
            return ":" + number.decode().strip()
        finally:
            os.close(read)
            if write >= 0:
                os.close(write)

    def _start_session_bus(self, base, timeout):
        launch = self.scope.spawn(["dbus-launch", "--sh-syntax"], env=base, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  start_new_session=True)
        try:
            output, _ = launch.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DisplayError("dbus-launch did not answer")
        found = {}
        for line in output.splitlines():
            if line.startswith("DBUS_SESSION_BUS_ADDRESS="):
                found["DBUS_SESSION_BUS_ADDRESS"] = line.split("=", 1)[1].rstrip(";").strip("'")
        if launch.returncode != 0 or not found:
            raise DisplayError(f"dbus-launch failed ({launch.returncode}): {output!r}")
        return found

    def _start_accessibility_bus(self, base, folder, timeout):
        launcher = next((path for path in AT_SPI_LAUNCHERS if os.path.exists(path)), None)
        if launcher is None:
            raise DisplayError("at-spi-bus-launcher is missing (package at-spi2-core)")
        with open(os.path.join(folder, "at-spi.log"), "ab") as log:
            self.scope.spawn([launcher, "--launch-immediately"], env=base,
                             stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             start_new_session=True)
        self.scope.spawn(["gsettings", "set", "org.gnome.desktop.interface",
                          "toolkit-accessibility", "true"], env=base, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait(timeout)
        # The launcher owns org.a11y.Bus once the accessibility bus answers.
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.a11y.Bus.GetAddress"]
        deadline = time.monotonic() + timeout
        while True:
            answer = self.scope.spawn(ask, env=base, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            out, _ = answer.communicate(timeout=timeout)
            if answer.returncode == 0 and b"unix:" in out:
                return
            if time.monotonic() > deadline:
                raise DisplayError("the accessibility bus did not come up (see at-spi.log)")
            time.sleep(0.1)

    def export(self):
        """Puts the display and its buses into this process's environment, for the
        accessibility client (pyatspi) and X tools run from here."""
        os.environ.update(self.environment)

    def _xdotool(self, *arguments):
        done = subprocess.run(["xdotool", *arguments], env={**os.environ, **self.environment},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def windows(self, pid=None):
        """The visible top-level windows (of the program `pid`), lowest first, as X
        window ids."""
        search = ["search", "--all", "--onlyvisible", "--maxdepth", "1"]
        return self._xdotool(*search, *(["--pid", str(pid)] if pid else []), "--name", "").split()

    def raise_windows(self, pid):
        """Puts the visible windows of the program `pid` above every other, in their own
        order, as a window manager does when a person clicks on one (Xvfb has none: a
        program started later, the chat client, stays on top of the window that started it).
        Answers how many were raised."""
        windows = self.windows(pid)
        for window in windows:
            self._xdotool("windowraise", window)
        return len(windows)

    def covering(self, pid, area):
        """The windows of other programs stacked above every window of `pid` that overlap
        `area` (x y width height): what hides that program in a picture of the area."""
        mine = set(self.windows(pid))
        stack = self.windows()
        highest = max((i for i, window in enumerate(stack) if window in mine), default=-1)
        x, y, width, height = area
        found = []
        for window in stack[highest + 1:]:
            if window in mine:
                continue
            geometry = dict(line.split("=", 1) for line in
                            self._xdotool("getwindowgeometry", "--shell", window).split())
            try:
                left, top = int(geometry["X"]), int(geometry["Y"])
                right, bottom = left + int(geometry["WIDTH"]), top + int(geometry["HEIGHT"])
            except (KeyError, ValueError):  # gone meanwhile
                continue
            if left < x + width and x < right and top < y + height and y < bottom:
                found.append(window)
        return found

    def picture(self):
        """The whole screen as it is now."""
        return screen.read_xwd(os.path.join(self.fbdir, "Xvfb_screen0"))

    def screenshot(self, path, area=None, settle=True, timeout=5.0):
        """Writes a PNG of the screen (or of `area`, x y width height) once it stopped
        changing (at most `timeout` seconds). Answers the picture."""
        if settle:
            picture, _ = screen.settled(self.picture, area, timeout=timeout)
        else:
            picture = self.picture()
            picture = picture.crop(*area) if area else picture
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        picture.save(path)
        return picture
