#!/usr/bin/env python3
"""Ends every process that runs from below a folder: its executable lies there, or one
of its arguments names a file there. The second catches programs run by an interpreter,
such as the Ollama stand-in's server (python3 running bin/ollama.py of a deployment).
Only processes of the calling user are touched.
    stop_below.py FOLDER..."""

import os
import signal
import sys
import time


def _below(path, folders):
    return any(path == folder or path.startswith(folder + "/") for folder in folders)


def processes_below(*folders):
    """The ids of the processes that run from below one of the folders."""
    folders = [os.path.realpath(folder) for folder in folders]
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
            except OSError:
                exe = ""
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                arguments = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:  # gone meanwhile
            continue
        if _below(exe, folders) or any(_below(a, folders) for a in arguments if a.startswith("/")):
            found.append(int(entry))
    return found


def stop_below(*folders, grace=2.0):
    """SIGTERM to each such process, SIGKILL to those still there after `grace` seconds.
    Answers the ids that were found."""
    found = processes_below(*folders)
    for pid in found:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.monotonic() + grace
    left = found
    while left and time.monotonic() < end:
        time.sleep(0.05)
        left = [pid for pid in left if os.path.exists(f"/proc/{pid}") and not _zombie(pid)]
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return found


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    stopped = stop_below(*sys.argv[1:])
    if stopped:
        print(f"stop_below: ended {len(stopped)} process(es) below {' '.join(sys.argv[1:])}")
