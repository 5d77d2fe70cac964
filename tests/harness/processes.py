"""Processes a harness started, and the reaper that ends them and only them.

The harness process becomes a child subreaper (prctl PR_SET_CHILD_SUBREAPER): whatever
descends from it stays below it in the process tree even when it detaches (setsid, a
double fork, a daemon whose parent left), so "ours" is "a descendant of this process",
and nothing else is ever signalled. Each scope marks what it starts with its own token
in the environment (HARNESS_SCOPE), so that several scopes in one process (a display
shared by the tests of a file, a folder per test) end each their own part; a process
whose environment cannot be read belongs to the scope of its nearest readable ancestor.
"""

import ctypes
import os
import secrets
import signal
import subprocess
import time

SCOPE_VARIABLE = "HARNESS_SCOPE"
_PR_SET_CHILD_SUBREAPER = 36
_subreaper = False


def become_subreaper():
    """Orphans below this process are handed to it instead of to init (once a process)."""
    global _subreaper
    if _subreaper:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
    _subreaper = True


class Process:
    """One entry of /proc as the reaper needs it."""

    __slots__ = ("pid", "ppid", "session", "state", "comm", "scope")

    def __init__(self, pid, ppid, session, state, comm, scope):
        self.pid, self.ppid, self.session, self.state = pid, ppid, session, state
        self.comm, self.scope = comm, scope

    @property
    def zombie(self):
        return self.state in ("Z", "X")

    def executable(self):
        """The program's path ("" when it cannot be read)."""
        try:
            return os.readlink(f"/proc/{self.pid}/exe")
        except OSError:
            return ""

    def arguments(self):
        try:
            with open(f"/proc/{self.pid}/cmdline", "rb") as f:
                return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            return []

    def __repr__(self):
        return f"{self.pid} ({self.comm})"


_UNREADABLE = object()  # a process whose environment cannot be read


def _read_process(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except OSError:
        return None
    comm = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    scope = None
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for entry in f.read().split(b"\0"):
                if entry.startswith(SCOPE_VARIABLE.encode() + b"="):
                    scope = entry.split(b"=", 1)[1].decode(errors="replace")
    except OSError:
        scope = _UNREADABLE
    return Process(pid, int(fields[1]), int(fields[3]), fields[0], comm, scope)


def descendants(root=None):
    """Every process below `root` (default: this process), as {pid: Process}."""
    root = os.getpid() if root is None else root
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            process = _read_process(int(entry))
            if process is not None:
                children.setdefault(process.ppid, []).append(process)
    found, stack = {}, [root]
    while stack:
        for child in children.get(stack.pop(), []):
            if child.pid not in found:
                found[child.pid] = child
                stack.append(child.pid)
    return found


def running_below(folder):
    """The processes of this user, however they were started, whose program or one of
    whose arguments lies below `folder` (programs run from a harness's folder by hand, or
    by an interpreter: python3 with a script there)."""
    folder = os.path.realpath(folder)

    def below(path):
        return path == folder or path.startswith(folder + "/")

    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
        except OSError:
            continue
        process = _read_process(int(entry))
        if process is None or process.zombie:
            continue
        if below(process.executable()) or any(below(a) for a in process.arguments() if a.startswith("/")):
            found.append(process)
    return found


def end(find, grace=5.0):
    """Ends the processes `find()` answers: SIGTERM, then SIGKILL to those still there
    after `grace` seconds; repeated while new ones appear (a program that starts a helper
    while it ends). Answers the processes it signalled."""
    ended = {}
    for signal_number, wait_s in ((signal.SIGTERM, grace), (signal.SIGKILL, 2.0),
                                  (signal.SIGKILL, 2.0)):
        targets = find()
        if not targets:
            break
        for process in targets:
            ended.setdefault(process.pid, process)
            try:
                os.kill(process.pid, signal_number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait_s
        while time.monotonic() < deadline and find():
            time.sleep(0.05)
    return list(ended.values())


class Scope:
    """What one part of a harness started: processes spawned through it and everything
    they started in turn. `stop` ends them (SIGTERM, then SIGKILL after a grace time) and
    `left` names any still running. The outermost scope of a process (no `parent`) owns
    every descendant; an inner one only what carries its token.

    `spare(process)` keeps a process and everything below it out of the scope: for
    servers meant to outlive one run (Wine's server of a prefix) or programs opened for a
    person (a browser on their own display)."""

    def __init__(self, parent=None, spare=None):
        become_subreaper()
        self.parent = parent
        self.token = f"{os.getpid()}-{secrets.token_hex(6)}"
        self.spare = spare
        self.children = []
        self._popens = {}
        if parent is not None:
            parent.children.append(self)

    def environment(self, base=None):
        """`base` (default: this process's environment) with the scope's token."""
        environment = dict(os.environ if base is None else base)
        environment[SCOPE_VARIABLE] = self.token
        return environment

    def spawn(self, argv, env=None, **popen_arguments):
        """subprocess.Popen with the scope's token in the child's environment."""
        process = subprocess.Popen(argv, env=self.environment(env), **popen_arguments)
        self._popens[process.pid] = process
        return process

    def track(self, process):
        """A Popen started elsewhere whose exit status this scope must not take."""
        self._popens[process.pid] = process
        return process

    def tokens(self):
        """The tokens of this scope and of the scopes inside it."""
        return {self.token}.union(*(child.tokens() for child in self.children))

    def processes(self, keep=()):
        """The live processes of the scope (zombies are not listed), but those of the
        scopes whose tokens are in `keep`."""
        self._reap()
        table = descendants()
        spared = self._spared(table)

        def owner(process):
            seen = set()
            while process is not None and process.pid not in seen:
                seen.add(process.pid)
                if process.scope is not _UNREADABLE and process.scope is not None:
                    return process.scope
                process = table.get(process.ppid)
            return None

        mine = self.tokens()
        return [process for pid, process in table.items()
                if not process.zombie and pid not in spared and owner(process) not in keep
                and (self.parent is None or owner(process) in mine)]

    def spared(self):
        """The processes left alone on purpose (see `spare`)."""
        table = descendants()
        return [table[pid] for pid in sorted(self._spared(table)) if not table[pid].zombie]

    def stop(self, grace=5.0, keep=()):
        """Ends every process of the scope but those of the scopes in `keep` (see `end`)."""
        return end(lambda: self.processes(keep), grace)

    def left(self):
        return self.processes()

    def _spared(self, table):
        if self.spare is None:
            return set()
        roots = [pid for pid, process in table.items() if self.spare(process)]
        below = set(roots)
        for pid in roots:
            below.update(descendants(pid))
        return below & set(table)

    def _reap(self):
        """Collects the exit status of the scope's own children. Orphans it adopted stay
        zombies until this process ends: a wait for any child could take the status of a
        child that other code of this process waits for."""
        for popen in self._popens.values():
            popen.poll()
