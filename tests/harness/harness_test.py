#!/usr/bin/python3
"""The harness ends what it started, however it was started, and nothing else: a program
that detached itself twice, one that ignores SIGTERM, the processes of an inner harness
apart from those of its parent, spared ones left alone, a bystander untouched. Its display
answers on the accessibility bus and its pictures are the screen's."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from harness import screen  # noqa: E402

# A shell that leaves a sleeper behind in a session of its own, its parent gone.
DETACH = "setsid sh -c 'sleep 300 & exit 0' </dev/null >/dev/null 2>&1 & sleep 0.2"
bystander = outsider = None
outsider_folder = None


def orphan(argv):
    """A process that is no descendant of this one (started before any harness made this
    process a subreaper, its parent gone): what a person starts from another terminal."""
    line = " ".join(argv) + " </dev/null >/dev/null 2>&1 & echo $!"
    return int(subprocess.run(["sh", "-c", line], capture_output=True, text=True, check=True).stdout)


def setUpModule():
    global bystander, outsider, outsider_folder
    bystander = orphan(["sleep", "300"])
    outsider_folder = tempfile.mkdtemp(prefix="harness-test-below-")
    shutil.copy("/bin/sleep", os.path.join(outsider_folder, "sleepy"))
    outsider = orphan([os.path.join(outsider_folder, "sleepy"), "300"])


def tearDownModule():
    for pid in (bystander, outsider):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shutil.rmtree(outsider_folder, ignore_errors=True)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def wait_until(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Reaper(unittest.TestCase):
    def test_ends_detached_and_stubborn_processes_of_its_own_only(self):
        bed = harness.Harness("harness-test-")
        bed.spawn(["sh", "-c", DETACH]).wait()
        stubborn = bed.spawn(["sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"])
        mine = wait_until(lambda: len(bed.scope.processes()) >= 3) and bed.scope.processes()
        self.assertTrue(mine, "the detached sleeper is not among the harness's processes")
        self.assertNotIn(bystander, [p.pid for p in mine])
        started = time.monotonic()
        left = bed.close()
        self.assertEqual(left, [])
        self.assertFalse(alive(stubborn.pid))
        self.assertLess(time.monotonic() - started, 15)
        for process in mine:
            self.assertFalse(alive(process.pid), process)
        self.assertTrue(alive(bystander))
        self.assertFalse(os.path.exists(bed.folder))

    def test_below_ends_what_runs_from_the_folder_however_started(self):
        bed = harness.Harness("harness-test-", below=True)
        shutil.rmtree(bed.folder)
        bed.folder = outsider_folder  # the folder the outsider runs from
        self.assertNotIn(outsider, harness.descendants())
        self.assertEqual(bed.close(), [])
        self.assertFalse(alive(outsider))
        self.assertTrue(alive(bystander))

    def test_an_inner_harness_ends_only_its_own(self):
        outer = harness.Harness("harness-test-outer-")
        inner = harness.Harness("harness-test-inner-", parent=outer)
        shared = outer.spawn(["sleep", "300"])
        inner.spawn(["sh", "-c", DETACH]).wait()
        wait_until(lambda: inner.scope.processes())
        detached = [p.pid for p in inner.scope.processes()]
        self.assertTrue(detached)
        self.assertEqual(inner.close(), [])
        self.assertTrue(alive(shared.pid))
        self.assertFalse(any(alive(pid) for pid in detached))
        self.assertEqual(outer.close(), [])
        self.assertFalse(alive(shared.pid))

    def test_spared_processes_and_theirs_stay(self):
        bed = harness.Harness("harness-test-", spare=lambda p: p.comm == "keepme")
        os.symlink("/bin/sh", os.path.join(bed.folder, "keepme"))
        kept = bed.spawn([os.path.join(bed.folder, "keepme"), "-c", "sleep 300 & wait"])
        ended = bed.spawn(["sleep", "300"])
        wait_until(lambda: len(bed.scope.spared()) == 2)
        spared = bed.scope.spared()
        self.assertEqual(sorted(p.comm for p in spared), ["keepme", "sleep"])
        self.assertEqual(bed.close(), [])
        self.assertFalse(alive(ended.pid))
        self.assertTrue(all(alive(p.pid) for p in spared))
        for process in spared:
            os.kill(process.pid, signal.SIGKILL)
        kept.wait()


def png_pixels(path):
    """Width, height and the R G B rows of a PNG the harness wrote (filter 0, one IDAT)."""
    with open(path, "rb") as f:
        data = f.read()
    width, height = struct.unpack(">II", data[16:24])
    start = data.index(b"IDAT") + 4
    length = struct.unpack(">I", data[start - 8:start - 4])[0]
    raw = zlib.decompress(data[start:start + length])
    stride = width * 3 + 1
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


class Pictures(unittest.TestCase):
    def test_crop_clips_to_the_picture_and_png_round_trips(self):
        picture = screen.Picture(4, 3, [bytes(sum(([x, y, 7] for x in range(4)), [])) for y in range(3)])
        cases = [((1, 1, 2, 2), (2, 2)), ((-5, -5, 6, 6), (1, 1)), ((3, 2, 10, 10), (1, 1)),
                 ((9, 9, 2, 2), (0, 0))]
        for area, size in cases:
            part = picture.crop(*area)
            self.assertEqual((part.width, part.height), size, area)
        self.assertEqual(picture.crop(1, 1, 2, 2).rows, [bytes([1, 1, 7, 2, 1, 7]), bytes([1, 2, 7, 2, 2, 7])])


class Displays(unittest.TestCase):
    def test_display_with_buses_is_pictured_and_ended(self):
        bed = harness.Harness("harness-test-display-")
        try:
            home = bed.home()
            display = bed.display("640x480", base=bed.environment(home))
            environment = bed.environment(home, display)
            # The accessibility bus answers on the display's session bus.
            answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=environment, capture_output=True, text=True, timeout=10)
            self.assertIn("unix:", answer.stdout)
            path = os.path.join(bed.folder, "screen.png")
            picture = display.screenshot(path, area=(10, 20, 100, 50))
            self.assertEqual((picture.width, picture.height), (100, 50))
            width, height, rows = png_pixels(path)
            self.assertEqual((width, height), (100, 50))
            self.assertEqual(rows, picture.rows)
            xvfb = display.xvfb.pid
        finally:
            left = bed.close()
        self.assertEqual(left, [])
        self.assertFalse(alive(xvfb))


if __name__ == "__main__":
    unittest.main(verbosity=2)
