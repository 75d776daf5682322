r"""sorvalin.exe on a Windows machine, as a Machine: the Wine prefix of
tools/wine/rig.sh, or the Windows machine this runs on (hosts.py, chosen by
SORVALIN_MACHINE; what differs between the two is there).

Under Wine it runs only inside the rig, which provides WINEPREFIX, an Xvfb
DISPLAY and a persistent wineserver. All machines of one process share that
machine: each
records what it puts there (files and directories in drive_c/windows/system32
and the other places of machine.FILE_PLACES, registry keys and values) and
takes it out again on close(), putting back any file of the prefix that it
replaced, so that every scenario starts from the prefix as it was first seen,
without the cost of a prefix per scenario.

Keys are made in one batch with "reg import" of a .reg file just before they
are needed, and read back with "reg export" (one per key tree this machine
made) or "reg query". The boxes are answered as a person
would: once the relay trace shows MessageBoxA called, the window whose title is
its caption is waited for, focused, and sent Return (OK) or Escape (Cancel, or
the close button of a box beyond the answers). The same trace records each
box's text, caption and style exactly as the program passed them. On Windows
itself wine_case_runner.exe runs the program, presses its boxes and reads
what each shows from its window.
"""

import os
import queue
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

import hosts
import machine

PROGRAM_NAME = "sorvalin.exe"
SETUP_FILE_NAME = "Tembrisk.inf"
HKLM = hosts.HKLM

# The relay trace of one MessageBoxA call and its return, as Wine prints them:
#   0024:Call user32.MessageBoxA(00000000,0021fb50 "text",0021fb00 "caption",00040021) ret=...
#   0024:Ret  user32.MessageBoxA() retval=00000001 ret=...
_QUOTED = r'"(?:[^"\\]|\\.)*"(?:\.\.\.)?'
_CALL = re.compile(r"^([0-9a-f]+):Call user32\.MessageBoxA\(([0-9a-f]+),[0-9a-f]+ (" + _QUOTED
                   + r"|\(null\)),[0-9a-f]+ (" + _QUOTED + r"|\(null\)),([0-9a-f]+)\)", re.M)
_RET = re.compile(r"^([0-9a-f]+):Ret  user32\.MessageBoxA\(\) retval=([0-9a-f]+)", re.M)

KEYS = {"ok": "Return", "cancel": "Escape"}
CLOSE_KEY = "Escape"  # what the close button does: Cancel, or OK for a box without one

BOX_TIMEOUT = 20       # seconds from MessageBoxA's call until its window is up
ANSWER_TIMEOUT = 3     # seconds for a key press to close the box before it is pressed again
ANSWER_TRIES = 3


class WineRunError(RuntimeError):
    pass


def decode_trace_string(quoted):
    """The bytes of a string as the relay trace quotes it (debugstr_a): \\n,
    \\r, \\t, \\", \\\\ and \\xHH escapes. A string that the trace cut short
    (it closes with "...") raises WineRunError."""
    if quoted == "(null)":
        return None
    if quoted.endswith("..."):
        raise WineRunError(f"the relay trace cut the string {quoted}")
    body = quoted[1:-1]
    out = bytearray()
    i = 0
    simple = {"n": b"\n", "r": b"\r", "t": b"\t", '"': b'"', "\\": b"\\"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
        elif body[i + 1] in simple:
            out += simple[body[i + 1]]
            i += 2
        elif body[i + 1] == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        else:
            raise WineRunError(f"unknown escape in relay trace string {quoted}")
    return bytes(out)


def parse_boxes(trace):
    """The MessageBoxA calls in a relay trace (text), in order, as
    (Box, retval or None)."""
    calls = list(_CALL.finditer(trace))
    rets = [int(m[2], 16) for m in _RET.finditer(trace)]
    boxes = []
    for i, call in enumerate(calls):
        text = decode_trace_string(call[3])
        caption = decode_trace_string(call[4])
        retval = rets[i] if i < len(rets) else None
        if retval is not None and retval >= 0x80000000:
            retval -= 0x100000000
        boxes.append((machine.Box(
            None if caption is None else caption.decode("cp1252", "replace"),
            None if text is None else text.decode("cp1252", "replace"),
            int(call[5], 16)), retval))
    return boxes


def windows_path(host_path):
    """The Windows form of an absolute host path on the machine in use."""
    return hosts.current().windows_path(host_path)


def _said(done):
    """What a finished command printed, standard error and then output: Wine's
    reg may say why it failed on either."""
    said = [stream.decode("latin-1", "replace").strip() for stream in (done.stderr, done.stdout)]
    return " | ".join(text for text in said if text) or "nothing said"


def _write_reg(path, lines):
    text = "Windows Registry Editor Version 5.00\r\n\r\n" + "".join(l + "\r\n" for l in lines)
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))


def _reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _lookup(directory, name):
    """The entry of directory named name without regard to case, as Wine looks
    names up; the exact name when there is none."""
    exact = os.path.join(directory, name)
    if os.path.lexists(exact):
        return exact
    try:
        for entry in os.listdir(directory):
            if entry.lower() == name.lower():
                return os.path.join(directory, entry)
    except OSError:
        pass
    return exact


def _remove(path):
    """Removes a file, link or directory tree of this machine's, read-only
    parts included."""
    def writable(function, p, _):
        os.chmod(os.path.dirname(p), stat.S_IRWXU)
        if not os.path.islink(p):  # Windows removes no read-only file
            os.chmod(p, stat.S_IRWXU)
        function(p)
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, onerror=writable)
    elif os.path.lexists(path):
        if not os.path.islink(path):
            os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
        os.unlink(path)


def _unquote(line, start):
    """The text of the .reg string that opens at line[start], and the index
    after its closing quote."""
    out = []
    i = start + 1
    while i < len(line) and line[i] != '"':
        if line[i] == "\\" and i + 1 < len(line):
            out.append("\n" if line[i + 1] == "n" else line[i + 1])
            i += 2
        else:
            out.append(line[i])
            i += 1
    return "".join(out), i + 1


def parse_reg_export(text, keep_case=False):
    """{key path below HKLM: {value name: data}} of an exported .reg text,
    names in lower case unless keep_case. String data is unescaped; other
    data stays as written."""
    keys = {}
    values = None
    prefix = HKLM.lower() + "\\"
    fold = (lambda name: name) if keep_case else str.lower
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1]
            if name.lower().startswith(prefix):
                name = name[len(prefix):]
            values = keys.setdefault(fold(name), {})
        elif values is not None and line.startswith(("@=", '"')):
            if line.startswith("@="):
                name, rest = "", 1
            else:
                name, rest = _unquote(line, 0)
            data = line[rest + 1:]
            if data.startswith('"'):
                data = _unquote(data, 0)[0]
            values[fold(name)] = data
    return keys


class _Session:
    """The rig's prefix as this process first found it."""

    def __init__(self):
        self.host = hosts.current()
        self.system32 = self.host.system_directory()
        self.scratch = tempfile.mkdtemp(prefix="session-", dir=self.host.scratch_parent())
        self.baseline_files = {n.lower() for n in os.listdir(self.system32)}
        self.device_nodes = hasattr(os, "mknod") and machine.can_make_device_nodes(self.system32)
        self._baseline_keys = None
        self.runs = 0
        self.pending_reset = []  # see queue_reset
        self.runner = None
        self.server = None       # see serve
        if self.host.session_settings:
            self.import_reg(self.host.session_settings)

    def wine(self, args, timeout=60, check=True):
        """Runs a Wine command line, its output kept. The output goes through
        files, not pipes: processes that Wine starts on the way (services,
        the desktop) inherit them and may outlive the command."""
        with tempfile.TemporaryFile(dir=self.scratch) as out, \
                tempfile.TemporaryFile(dir=self.scratch) as err:
            done = subprocess.run(self.host.command(args), stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, env=self.host.environment(), timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        if check and done.returncode != 0:
            raise WineRunError(f"{' '.join(args)} failed ({done.returncode}): " + _said(done))
        return done

    def reg(self, args, may_find_nothing=False):
        """Runs a "reg" command line: its result. Wine's reg has been seen to
        fail once, status 1 with nothing on standard error, on a loaded
        machine, and every reg command line here gives the same answer when
        run again; so a failure is said on standard error with what reg
        printed, and tried again, three times in all, then raised. With
        may_find_nothing, None when reg reports that the key or value does not
        exist; that never counts as a failure, nor a failure as "missing"."""
        for attempt in range(1, 4):
            done = self.wine(["reg", *args], check=False)
            if done.returncode == 0:
                return done
            if may_find_nothing and hosts.reg_found_nothing(done):
                return None
            print(f"wine_machine: reg {' '.join(args)} failed ({done.returncode}), try {attempt} "
                  f"of 3: {_said(done)}", file=sys.stderr)
        raise WineRunError(f"reg {' '.join(args)} failed ({done.returncode}) three times: "
                           + _said(done))

    def ask(self, args):
        """A "reg" command line that may find nothing (reg above)."""
        return self.reg(args, may_find_nothing=True)

    def queue_reset(self, runner, commands):
        """Registry commands of wine_case_runner.exe that take out what a
        machine made: run in front of the next run's, or by flush_reset."""
        self.runner = runner
        self.pending_reset += commands

    def take_reset(self):
        commands, self.pending_reset = self.pending_reset, []
        return commands

    def flush_reset(self):
        """Runs the queued registry commands now."""
        commands = self.take_reset()
        if commands:
            self.serve(self.runner).request(commands, 60)

    def serve(self, runner):
        """The running wine_case_runner.exe --serve of this session, started
        when there is none."""
        if self.server is None or self.server.process.poll() is not None:
            self.server = RunnerServer(self, runner)
        return self.server

    def stop_serving(self):
        if self.server is not None:
            self.server.close()
            self.server = None

    def import_reg(self, lines):
        path = os.path.join(self.scratch, "import.reg")
        _write_reg(path, lines)
        self.reg(["import", windows_path(path)])

    def baseline_keys(self):
        """The paths (lower case, below HKLM) of every key the machine had
        below the keys it exports (hosts.py), and those keys' parents."""
        if self._baseline_keys is None:
            path = os.path.join(self.scratch, "baseline.reg")
            keys = set()
            for root in self.host.export_roots:
                parts = root.split("\\") if root else []
                keys |= {"\\".join(parts[:n]).lower() for n in range(1, len(parts) + 1)}
                self.wine(["reg", "export", HKLM + ("\\" + root if root else ""),
                           windows_path(path), "/y"], timeout=120)
                with open(path, "rb") as f:
                    text = f.read().decode("utf-16")
                prefix = "[" + HKLM.lower() + "\\"
                for line in text.splitlines():
                    if line.lower().startswith(prefix) and line.endswith("]"):
                        keys.add(line[len(prefix):-1].lower())
                os.unlink(path)
            self._baseline_keys = keys
        return self._baseline_keys

    def export(self, path, keep_case=False):
        """Key HKLM\\path and every key below it, as "reg export" writes them:
        {key path: {value name: data}}, names in lower case unless
        keep_case; empty when path does not exist."""
        file = os.path.join(self.scratch, "export.reg")
        if self.ask(["export", HKLM + "\\" + path, windows_path(file), "/y"]) is None:
            return {}
        with open(file, "rb") as f:
            text = f.read().decode("utf-16")
        os.unlink(file)
        return parse_reg_export(text, keep_case)

    def query_value(self, path, name):
        """The data of one value, from "reg query"; None when it is missing."""
        query = ["/ve"] if name == "" else ["/v", name]
        done = self.ask(["query", HKLM + "\\" + path, *query])
        if done is None:
            return None
        shown = "(Default)" if name == "" else name
        for line in done.stdout.decode("latin-1").splitlines():
            found = re.match(r"    " + re.escape(shown) + r"    REG_[A-Z_]+(?:    (.*))?$", line,
                             re.I)
            if found:
                return found[1] or ""
        return None

    def restart_server(self):
        """Ends every process that the machine's runs left (under Wine: of the
        prefix, and its server, a new one started)."""
        self.host.restart()


class RunnerServer:
    """wine_case_runner.exe --serve, kept running for the runs of a session,
    so that a run costs one Wine process, sorvalin.exe. Its standard error,
    where the relay trace of each program it runs lands, is a file that
    grows; a run's trace is what it grew by meanwhile."""

    def __init__(self, s, runner):
        self.s = s
        self.runner = runner
        self.trace_path = os.path.join(s.scratch, "runner-trace")
        with open(self.trace_path, "ab") as trace:
            # Its output goes through a pipe, read up to each block's "done",
            # never to its end: a process Wine starts on the way may hold it.
            self.process = subprocess.Popen(
                s.host.command([runner, "--serve"]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=trace, env=s.host.environment(), start_new_session=True)
        self.chunks = queue.Queue()
        threading.Thread(target=self._read_output, daemon=True).start()

    def request(self, commands, timeout):
        """(the results of one block of commands, the trace written while it
        ran). Raises RigFault, and ends every process of the prefix, when
        the runner ends or does not answer in time."""
        start = os.path.getsize(self.trace_path)
        try:
            self.process.stdin.write("".join(c + "\n" for c in [*commands, "end"]).encode("ascii"))
            self.process.stdin.flush()
            results = self._read_block(timeout)
        except (OSError, RigFault) as problem:
            self.close(kill=True)
            raise RigFault(f"{RUNNER_NAME}: {problem}") from None
        with open(self.trace_path, "rb") as f:
            f.seek(start)
            trace = f.read()
        return results, trace

    def _read_output(self):
        """Passes the runner's output on as it comes, b"" at its end (a
        thread: Windows cannot wait on a pipe with select)."""
        out = self.process.stdout.fileno()
        while True:
            try:
                chunk = os.read(out, 1 << 16)
            except OSError:  # closed meanwhile
                chunk = b""
            self.chunks.put(chunk)
            if not chunk:
                return

    def _read_block(self, timeout):
        deadline = time.monotonic() + timeout
        received = b""
        while not re.search(rb"(?:^|\n)done\r?\n$", received):
            if time.monotonic() > deadline:
                raise RigFault(f"no answer within {timeout} s")
            try:
                chunk = self.chunks.get(timeout=0.5)
            except queue.Empty:
                if self.process.poll() is not None:
                    raise RigFault(f"it ended ({self.process.returncode}) before it was done")
                continue
            if not chunk:
                raise RigFault("its output ended before it was done")
            received += chunk
        return received.decode("ascii")

    def close(self, kill=False):
        try:
            if not kill:
                self.process.stdin.close()
                self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            kill = True
        if kill:
            self.s.restart_server()
            self.process.wait()
        self.process.stdout.close()


_session = None


def session():
    global _session
    if _session is None:
        _session = _Session()
    return _session


class WineMachine(machine.Machine):
    exact_styles = True
    conditions = frozenset({"sparse setup file"})
    # Whether close() leaves the registry to the next run (FastWineMachine);
    # a machine that does not starts by taking out what such a one left.
    queues_reset = False

    def __init__(self, program, artefacts=None, name=None, runner=None):
        self.s = session()
        if not self.queues_reset:
            self.s.flush_reset()
        # File modes bind no one who runs as root, and none on Windows.
        if getattr(os, "geteuid", lambda: 0)() != 0:
            self.conditions = self.conditions | {"unreadable setup file"}
        if self.s.device_nodes:
            self.conditions = self.conditions | {"device node"}
        if not self.s.host.unix_files:
            self.conditions = self.conditions - {"sparse setup file"}
            self.node_kinds = frozenset()
            self.device_named_files = False
        if self.s.host.boxes_by_runner:
            self.exact_styles = False  # a box's window tells its icon and buttons
        self.program = os.path.abspath(program)
        # wine_case_runner.exe, of the build that holds the program.
        self.runner = os.path.abspath(runner or os.path.join(
            os.path.dirname(self.program), "tests", "e2e", RUNNER_NAME))
        self.artefacts = artefacts
        self.name = name
        self.base = tempfile.mkdtemp(prefix="machine-", dir=self.s.scratch)
        self.created_paths = []     # host paths of files and directories made, in order
        self.backups = []           # (host path, saved copy) of prefix files replaced
        self.created_keys = []      # the topmost key of each key path made that was new
        self.baseline_values = []   # (key, value name) set on keys the prefix had
        self.pending = []           # .reg lines not yet imported
        self.key_cache = {}
        self.program_dir = None
        self.last_boxes = []
        self.last_stderr = ""
        self.screenshot = None
        # What the program's standard output file held when each box of the
        # last run was up (run only).
        self.output_at_boxes = []

    # Setting up.

    def _resolve(self, folder, name):
        """The host path of name (backslashes for subfolders) in folder,
        looked up without regard to case as Wine looks it up."""
        path = folder
        for part in name.split("\\"):
            path = _lookup(path, part)
        return path

    def _host_path(self, name):
        return self._resolve(self.s.system32, name)

    def _place_path(self, place, name):
        drive = self.s.host.drive_c()
        folders = {"program": self.program_dir, "drive": drive,
                   "windows": os.path.join(drive, "windows"), "system": self.s.system32}
        if not folders.get(place):
            raise ValueError(f"no folder {place!r} (yet)")
        return self._resolve(folders[place], name)

    def _make_directories(self, directory):
        missing = []
        while not os.path.isdir(directory):
            missing.append(directory)
            directory = os.path.dirname(directory)
        for d in reversed(missing):
            os.mkdir(d)
            self.created_paths.append(d)

    def _make_file(self, path, content, readonly=False):
        """Writes a file of this machine; one of the prefix's own that stood
        there is kept aside and put back by close()."""
        self._make_directories(os.path.dirname(path))
        if os.path.lexists(path):
            if path in self.created_paths:
                _remove(path)
            else:
                saved = os.path.join(self.base, f"backup-{len(self.backups)}")
                os.rename(path, saved)
                self.backups.append((path, saved))
        with open(path, "wb") as f:
            f.write(content)
        if readonly:
            os.chmod(path, 0o444)  # Wine shows a file without write bits as read-only
        self.created_paths.append(path)

    def add_system_file(self, name, content=b"", readonly=False):
        self._make_file(self._host_path(name), content, readonly)

    def add_system_directory(self, name):
        path = self._host_path(name)
        if os.path.lexists(path) and path not in self.created_paths:
            raise ValueError(f"{name!r} is already in the Wine prefix")
        self._make_directories(path)

    def add_system_node(self, name, kind):
        path = self._host_path(name)
        if os.path.lexists(path):
            raise ValueError(f"{name!r} is already in the Wine prefix")
        self._make_directories(os.path.dirname(path))
        machine.make_host_node(path, kind)
        self.created_paths.append(path)

    def add_file_at(self, place, name, content):
        self._make_file(self._place_path(place, name), content)

    def read_file_at(self, place, name):
        return machine.read_host_file(self._place_path(place, name))

    def add_key(self, path, values=None):
        self._record_key(path, values)
        self.pending.append(f"[{HKLM}\\{path}]")
        for name, text in (values or {}).items():
            self.pending.append(("@" if name == "" else _reg_string(name)) + "=" + _reg_string(text))
        self.pending.append("")
        self.key_cache.clear()

    def _record_key(self, path, values):
        """Notes what close() takes out again for key path and its values:
        the topmost key on its path that the prefix did not have, or the
        values themselves on a key it had."""
        parts = path.split("\\")
        baseline = self.s.baseline_keys()
        depth = 0
        while depth < len(parts) and "\\".join(parts[:depth + 1]).lower() in baseline:
            depth += 1
        if depth == len(parts):
            self.baseline_values += [(path, name) for name in (values or {})]
        else:
            top = "\\".join(parts[:depth + 1])
            if not self.s.host.may_make_key(top):
                raise ValueError(f"key {top!r} is not one the tests may make on this machine")
            if top.lower() not in (k.lower() for k in self.created_keys):
                self.created_keys.append(top)

    def _flush_keys(self):
        if self.pending:
            self.s.import_reg(self.pending)
            self.pending = []

    def place_program(self, setup_file, directory_length=None, folder=None, decoys=()):
        if directory_length is not None or folder is not None or decoys:
            raise ValueError("the Wine machine does not set the program folder's length or name")
        self.program_dir = tempfile.mkdtemp(prefix="program-", dir=self.base)
        shutil.copy2(self.program, os.path.join(self.program_dir, PROGRAM_NAME))
        if setup_file == machine.SETUP_FILE_IS_DIRECTORY:
            os.mkdir(os.path.join(self.program_dir, SETUP_FILE_NAME))
        elif setup_file == machine.SETUP_FILE_IS_FIFO:
            os.mkfifo(os.path.join(self.program_dir, SETUP_FILE_NAME))
        elif setup_file is not None:
            machine.write_setup_file(os.path.join(self.program_dir, SETUP_FILE_NAME), setup_file)
        return os.path.join(self.program_dir, PROGRAM_NAME)

    def use_program_folder(self, folder):
        """Runs the sorvalin.exe already in folder (with whatever lies beside
        it) instead of a copy of the program."""
        if not os.path.isfile(os.path.join(folder, PROGRAM_NAME)):
            raise ValueError(f"no {PROGRAM_NAME} in {folder}")
        self.program_dir = os.path.abspath(folder)

    # Running.

    def run(self, answers, timeout=60, conditions=frozenset(), display=True):
        """As Machine.run; display=False runs the program with no X display at
        all, so that no box can be shown."""
        self._set_up_conditions(conditions)
        self._flush_keys()
        self.key_cache.clear()
        if self.s.host.boxes_by_runner:
            if not display:
                raise ValueError("this machine always runs the program with its display")
            return self._run_by_runner([], answers, timeout)[1]
        self.s.runs += 1
        run_id = self.s.runs
        stdout_path = os.path.join(self.base, f"stdout-{run_id}")
        trace_path = os.path.join(self.base, f"trace-{run_id}")
        env = self.s.host.environment(trace=True)
        if not display:
            env.pop("DISPLAY", None)
            # Nothing of the prefix may hold on to an X connection (the
            # desktop process), and no desktop made without one may stay for
            # the runs after this one.
            self.s.restart_server()
        with open(stdout_path, "wb") as out, open(trace_path, "wb") as err:
            process = subprocess.Popen(self.s.host.command([PROGRAM_NAME]), cwd=self.program_dir,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=env, start_new_session=True)
        try:
            deadline = time.monotonic() + timeout
            if display:
                self._answer_boxes(process, trace_path, list(answers), deadline, stdout_path)
            process.wait(timeout=max(1, deadline - time.monotonic()))
        except (WineRunError, subprocess.TimeoutExpired) as problem:
            self._end_hung(process)
            what = f"scenario {self.name!r}: " if self.name else ""
            raise WineRunError(f"{what}sorvalin.exe under Wine did not finish: {problem}; "
                               f"ended it and its wineserver") from None
        with open(trace_path, "rb") as f:
            trace = f.read().decode("latin-1")
        with open(stdout_path, "rb") as f:
            stdout = f.read()
        self.last_boxes = parse_boxes(trace)
        if not display:
            self.s.restart_server()
        elif any(answer is not None and answer <= 0 for _, answer in self.last_boxes):
            raise WineRunError(f"scenario {self.name!r}: a box could not be shown on the "
                               f"display (MessageBoxA answered {self.last_boxes})")
        self.last_stderr = "\n".join(
            line for line in trace.splitlines()
            if not re.match(r"[0-9a-f]+:(Call|Ret|trace:relay|Starting )", line))
        return machine.Result(stdout, process.returncode, [box for box, _ in self.last_boxes])

    def _set_up_conditions(self, conditions):
        """The program placed, and what conditions need once it is."""
        if not set(conditions) <= self.conditions:
            raise ValueError(f"the Wine machine cannot set up {sorted(conditions)}")
        if self.program_dir is None:
            self.place_program(None)
        if "unreadable setup file" in conditions:
            os.chmod(os.path.join(self.program_dir, SETUP_FILE_NAME), 0)

    def run_line(self, line, folder, answers, timeout=120):
        """Runs a whole command line in folder (a host path), such as a
        cmd.exe that runs the program, through wine_case_runner.exe, which
        presses the boxes of whatever it starts: the Result."""
        return self._run_by_runner([], answers, timeout, line=(line, folder))[1]

    def _run_by_runner(self, before, answers, timeout, after=(), line=None):
        """Runs the program once through wine_case_runner.exe (or line, a
        command line and its folder, as run_line), with the runner's commands
        before and after that run: (what the runner wrote, the Result).
        Raises RigFault when the run tells nothing of the program."""
        self.s.runs += 1
        stdout_path = os.path.join(self.base, f"run-{self.s.runs}.stdout")
        letters = "".join({"ok": "o", "cancel": "c"}[a] for a in answers) or "-"
        if line is None:
            run = (f"run {_hex(windows_path(os.path.join(self.program_dir, PROGRAM_NAME)))} "
                   f"{_hex(windows_path(self.program_dir))}")
        else:
            run = f"run-line {_hex(line[0])} {_hex(windows_path(line[1]))}"
        run += f" {_hex(windows_path(stdout_path))} {letters} {timeout}"
        results, trace = self.s.serve(self.runner).request([*before, run, *after], timeout + 30)
        trace = trace.decode("latin-1")
        found = parse_runner_results(results)
        self.last_boxes = found["shown"] if self.s.host.boxes_by_runner else parse_boxes(trace)
        self.last_stderr = "\n".join(
            line for line in trace.splitlines()
            if not re.match(r"[0-9a-f]+:(Call|Ret|trace:relay|Starting )", line))
        if not self.s.host.boxes_by_runner:
            found["faults"] += misread_boxes(found["shown"], self.last_boxes)
        self._check_rig(0, found)
        with open(stdout_path, "rb") as f:
            stdout = f.read()
        return found, machine.Result(stdout, found["status"], [box for box, _ in self.last_boxes])

    def _check_rig(self, returncode, found):
        """Raises RigFault when the run tells nothing of the program."""
        problems = list(found["faults"])
        if returncode != 0 or not found["done"]:
            problems.append(f"{RUNNER_NAME} ended with {returncode} before it was done")
        elif found["status"] is None:
            problems.append("the program did not run")
        elif not self.last_boxes:
            problems.append("the program ended before its first box")
        pressed = {"ok": {1}, "cancel": {2}, "close": {1, 2}}
        for index, (box, retval) in enumerate(self.last_boxes):
            answer = found["boxes"][index] if index < len(found["boxes"]) else None
            if answer is None or retval not in pressed[answer]:
                problems.append(f"box {box.text!r} answered {retval} when {answer} was pressed")
        if problems:
            what = f"case {self.name!r}: " if self.name else ""
            raise RigFault(what + "; ".join(problems)
                           + (f"\nWine's standard error:\n{self.last_stderr}"
                              if self.last_stderr.strip() else ""))

    def _answer_boxes(self, process, trace_path, answers, deadline, output_path=None):
        """Answers each box as it comes up; with output_path, what that file
        holds while each box is up goes to output_at_boxes first."""
        answered = 0
        used_windows = set()
        self.output_at_boxes = []
        while process.poll() is None:
            if time.monotonic() > deadline:
                raise WineRunError(f"still running at the time limit, {answered} boxes answered")
            with open(trace_path, "rb") as f:
                boxes = parse_boxes(f.read().decode("latin-1"))
            if len(boxes) <= answered:
                time.sleep(0.05)
                continue
            box, _ = boxes[answered]
            window = self._wait_window(process, box, used_windows, deadline)
            if window is None:  # the program ended meanwhile
                break
            used_windows.add(window)
            if output_path is not None:
                self.output_at_boxes.append(machine.read_host_file(output_path))
            if answered == 0 and self.artefacts:
                self._screenshot(box)
            key = KEYS[answers[answered]] if answered < len(answers) else CLOSE_KEY
            self._press(process, trace_path, window, key, answered, box)
            answered += 1

    def _wait_window(self, process, box, used, deadline):
        """The X window of box, once it is up; None when the program has ended."""
        limit = min(deadline, time.monotonic() + BOX_TIMEOUT)
        while process.poll() is None:
            windows = [w for w in self.s.host.find_box(box.caption) if w not in used]
            if windows:
                return windows[-1]
            if time.monotonic() > limit:
                raise WineRunError(f"no window titled {box.caption!r} for box {box.text!r} "
                                   f"within {BOX_TIMEOUT} s")
            time.sleep(0.05)
        return None

    def _press(self, process, trace_path, window, key, index, box):
        for _ in range(ANSWER_TRIES):
            self.s.host.press_box(window, key)
            limit = time.monotonic() + ANSWER_TIMEOUT
            while time.monotonic() < limit:
                if process.poll() is not None:
                    return
                with open(trace_path, "rb") as f:
                    boxes = parse_boxes(f.read().decode("latin-1"))
                if boxes[index][1] is not None:
                    return
                time.sleep(0.05)
        raise WineRunError(f"box {box.text!r} did not close after {ANSWER_TRIES} presses of {key}")

    def _screenshot(self, box):
        os.makedirs(self.artefacts, exist_ok=True)
        stem = re.sub(r"[^0-9A-Za-z]+", "-", self.name).strip("-") if self.name \
            else f"run-{self.s.runs:02}"
        self.screenshot = os.path.join(self.artefacts, f"{stem}-confirm.png")
        time.sleep(0.2)  # let the box paint
        subprocess.run(["import", "-window", "root", self.screenshot],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def _end_hung(self, process):
        self.s.host.kill(process)
        self.s.restart_server()

    # Reading back.

    def system_files(self):
        """Entries of the system directory that this machine put there and
        that are left; the prefix's own files are not listed."""
        names = set()
        for entry in os.listdir(self.s.system32):
            path = os.path.join(self.s.system32, entry)
            if entry.lower() not in self.s.baseline_files or any(p == path for p, _ in self.backups):
                names.add(entry)
        return names

    def has_system_file(self, name):
        return os.path.lexists(self._host_path(name))

    def _listing(self, path):
        """The export of the created key that holds path, or None."""
        self._flush_keys()
        lower = path.lower()
        for top in self.created_keys:
            if lower == top.lower() or lower.startswith(top.lower() + "\\"):
                if top not in self.key_cache:
                    self.key_cache[top] = self.s.export(top)
                return self.key_cache[top]
        return None

    def has_key(self, path):
        listing = self._listing(path)
        if listing is not None:
            return path.lower() in listing
        return self.s.ask(["query", HKLM + "\\" + path]) is not None

    def read_value(self, path, name):
        listing = self._listing(path)
        if listing is not None:
            return listing.get(path.lower(), {}).get(name.lower())
        return self.s.query_value(path, name)

    def has_value(self, path, name):
        return self.read_value(path, name) is not None

    def key_tree(self, path):
        self._flush_keys()
        tree = {}
        for key, values in self.s.export(path, keep_case=True).items():
            if key.lower() == path.lower():
                tree[""] = values
            elif key.lower().startswith(path.lower() + "\\"):
                tree[key[len(path) + 1:]] = values
        return tree or None

    def describe(self):
        lines = []
        for box, retval in self.last_boxes:
            lines.append(f"box {box.text!r} answered {retval}")
        if self.last_stderr.strip():
            lines.append("Wine's standard error:\n" + self.last_stderr)
        if self.screenshot:
            lines.append(f"screenshot: {self.screenshot}")
        return "\n".join(lines)

    def close(self):
        self._take_out_keys()
        self._take_out_files()

    def _take_out_keys(self):
        lines = []
        for top in self.created_keys:
            lines += [f"[-{HKLM}\\{top}]", ""]
        for key, name in self.baseline_values:
            lines += [f"[{HKLM}\\{key}]", ("@" if name == "" else _reg_string(name)) + "=-", ""]
        # Whatever else turned up among the keyboard layouts goes too.
        baseline = self.s.baseline_keys()
        layouts = machine.LAYOUTS_KEY.lower()
        if layouts not in baseline:
            lines += [f"[-{HKLM}\\{machine.LAYOUTS_KEY}]", ""]
        else:
            for key in self.s.export(machine.LAYOUTS_KEY):
                if key.startswith(layouts + "\\") and key not in baseline \
                        and "\\" not in key[len(layouts) + 1:]:
                    lines += [f"[-{HKLM}\\{key}]", ""]
        if lines:
            self.s.import_reg(lines)

    def _take_out_files(self):
        for path in reversed(self.created_paths):
            _remove(path)
        for path, saved in self.backups:
            _remove(path)
            os.rename(saved, path)
        for entry in os.listdir(self.s.system32):
            if entry.lower() not in self.s.baseline_files and self.s.host.may_sweep(entry):
                _remove(os.path.join(self.s.system32, entry))
        _remove(self.base)


RUNNER_NAME = "wine_case_runner.exe"
REG_SZ = 1


class RigFault(WineRunError):
    """The rig failed a run, not the program: Wine died before the program
    ran, a box answered neither OK nor Cancel or did not close, or the run
    did not end in time."""


def _hex(text):
    """A text field of the runner's commands: its bytes in code page 1252."""
    data = text.encode("cp1252")
    return data.hex() if data else "-"


def _unhex(field):
    return "" if field == "-" else bytes.fromhex(field).decode("cp1252", "replace")


def parse_runner_results(text):
    """What wine_case_runner.exe wrote: {"boxes": [answer...], "shown": [(Box
    as its window shows it, the button pressed)...], "status": int
    or None, "faults": [text...], "dumps": {path: tree or None}, "done":
    bool}. A tree is {subpath: {value name: text}}; a value that is not a
    string reads "<type N> hex"."""
    found = {"boxes": [], "shown": [], "status": None, "faults": [], "dumps": {}, "done": False}
    tree = None
    for line in text.splitlines():
        verb, _, rest = line.partition(" ")
        fields = rest.split(" ")
        if verb == "box":
            found["boxes"].append(fields[1])
            box = machine.Box(_unhex(fields[2]), _unhex(fields[3]), int(fields[4], 16))
            retval = {"ok": 1, "cancel": 2}.get(fields[1], 1 + (box.style & machine.MB_OKCANCEL))
            found["shown"].append((box, retval))
        elif verb == "status":
            found["status"] = int(fields[0])
        elif verb == "fault":
            found["faults"].append(rest)
        elif verb in ("tree", "values"):
            tree = found["dumps"][_unhex(fields[0])] = {}
        elif verb == "missing":
            found["dumps"][_unhex(fields[0])] = None
            tree = None
        elif verb == "key" and tree is not None:
            tree[_unhex(fields[0])] = {}
        elif verb == "value" and tree is not None:
            kind, data = int(fields[2]), fields[3]
            text = _unhex(data) if kind == REG_SZ else f"<type {kind}> {data}"
            tree.setdefault(_unhex(fields[0]), {})[_unhex(fields[1])] = text
        elif verb == "done":
            found["done"] = True
    return found


def misread_boxes(shown, traced):
    """What wine_case_runner.exe read from the boxes' windows (shown) and
    the relay trace tells otherwise (traced): its caption, text or buttons,
    one text each. The icon and MB_TOPMOST are left out: Wine shares no
    system icon between processes, nor tells a window's MB_TOPMOST."""
    buttons = 0xF
    return [f"{RUNNER_NAME} read box {box.text!r} as {read!r}"
            for (read, _), (box, _) in zip(shown, traced)
            if (read.caption, read.text, read.style & buttons)
            != (box.caption, box.text, box.style & buttons)]


def _subtree(tree, top, path):
    """The part of a dump of key top (a tree) that is key path below it, as
    key_tree gives it; None when path is not there."""
    rest = path[len(top) + 1:].lower() if len(path) > len(top) else ""
    sub = {}
    for key, values in tree.items():
        if key.lower() == rest:
            sub[""] = values
        elif not rest or key.lower().startswith(rest + "\\"):
            sub[key[len(rest) + 1:] if rest else key] = values
    return sub if "" in sub else None


class FastWineMachine(WineMachine):
    """A WineMachine that sets up its keys, runs the program, answers its
    boxes and reads its keys back through wine_case_runner.exe (a test tool
    of the Windows build), which the session keeps running: a run costs one
    Wine process, sorvalin.exe. The runner presses a box's buttons through
    the box's own commands rather than keys of the display; the relay trace
    records each box as the program passed it, as for WineMachine.

    After the run the trees of the keys this machine made, and the values it
    set on keys the prefix had, are known without another Wine process;
    other keys are read as WineMachine reads them. What close() takes out of
    the registry is taken out by the next run's runner (or flush_reset)."""

    queues_reset = True

    def __init__(self, program, runner, name=None):
        super().__init__(program, artefacts=None, name=name, runner=runner)
        self.keys = []          # (path, values) in the order set up
        self.trees = {}         # key made: its tree after the run, or None
        self.value_dumps = {}   # key of the prefix given values: its values after the run

    def add_key(self, path, values=None):
        self._record_key(path, values)
        self.keys.append((path, dict(values or {})))

    def run(self, answers, timeout=30, conditions=frozenset()):
        self._set_up_conditions(conditions)
        before = self.s.take_reset()
        for path, values in self.keys:
            before.append(f"key {_hex(path)}")
            before += [f"value {_hex(path)} {_hex(name)} {_hex(text)}"
                       for name, text in values.items()]
        after = [f"dump-tree {_hex(top)}" for top in self.created_keys]
        after += [f"dump-values {_hex(key)}"
                  for key in dict.fromkeys(k for k, _ in self.baseline_values)]
        self.trees, self.value_dumps = {}, {}
        found, result = self._run_by_runner(before, answers, timeout, after)
        dumps = {path.lower(): tree for path, tree in found["dumps"].items()}
        self.trees = {top: dumps.get(top.lower()) for top in self.created_keys}
        self.value_dumps = {key.lower(): dumps.get(key.lower()) for key, _ in self.baseline_values}
        return result

    def _dumped(self, path):
        """(top, tree) of the key made that holds key path, or None."""
        for top, tree in self.trees.items():
            if path.lower() == top.lower() or path.lower().startswith(top.lower() + "\\"):
                return top, tree
        return None

    def key_tree(self, path):
        dumped = self._dumped(path)
        if dumped is None:
            return super().key_tree(path)
        top, tree = dumped
        return None if tree is None else _subtree(tree, top, path)

    def key_values(self, path):
        if path.lower() in self.value_dumps:
            tree = self.value_dumps[path.lower()]
            return None if tree is None else tree[""]
        if self._dumped(path) is None:
            return super().key_values(path)
        tree = self.key_tree(path)
        return None if tree is None else tree[""]

    def has_key(self, path):
        if self._dumped(path) is None and path.lower() not in self.value_dumps:
            return super().has_key(path)
        return self.key_values(path) is not None

    def read_value(self, path, name):
        if self._dumped(path) is None and path.lower() not in self.value_dumps:
            return super().read_value(path, name)
        values = self.key_values(path) or {}
        return next((text for n, text in values.items() if n.lower() == name.lower()), None)

    def _take_out_keys(self):
        self.s.queue_reset(self.runner, [f"delete-tree {_hex(top)}" for top in self.created_keys]
                           + [f"delete-value {_hex(key)} {_hex(name)}"
                              for key, name in self.baseline_values])


class FastWineKind:
    """Makes fast Wine machines for one sorvalin.exe and its runner."""
    name = "wine-fast"
    windows = True
    add_arguments = staticmethod(lambda parser: WineKind.add_arguments(parser))

    @classmethod
    def from_arguments(cls, args):
        program = args.program or (args.build and os.path.join(args.build, PROGRAM_NAME))
        if not program:
            raise SystemExit("--machine wine-fast needs --build DIR or --program FILE")
        return cls(program, os.path.join(os.path.dirname(os.path.abspath(program)), "tests",
                                         "e2e", RUNNER_NAME))

    def __init__(self, program, runner):
        for path in (program, runner):
            if not os.path.isfile(path):
                raise SystemExit(f"no {os.path.basename(path)} at {path}")
        self.program = os.path.abspath(program)
        self.runner = os.path.abspath(runner)
        session()

    def make(self, name=None):
        return FastWineMachine(self.program, self.runner, name)

    @staticmethod
    def finish():
        """Takes out what the last machine left, and ends the runner."""
        session().flush_reset()
        session().stop_serving()


class WineKind:
    """Makes Wine machines for one sorvalin.exe."""
    name = "wine"
    windows = True

    def __init__(self, program, artefacts):
        if not os.path.isfile(program):
            raise SystemExit(f"no sorvalin.exe at {program}")
        self.program = os.path.abspath(program)
        self.artefacts = artefacts

    @staticmethod
    def add_arguments(parser):
        # --build and --program mean the same for every kind; add them only
        # when no other kind has.
        import argparse
        for option, text in (("--build", "build directory holding sorvalin(.exe)"),
                             ("--program", "the program itself")):
            try:
                parser.add_argument(option, help=text)
            except argparse.ArgumentError:
                pass

    @classmethod
    def from_arguments(cls, args):
        if args.program:
            program = args.program
            artefacts = os.path.join(os.path.dirname(os.path.abspath(program)), "wine-artefacts")
        elif args.build:
            program = os.path.join(args.build, PROGRAM_NAME)
            artefacts = os.path.join(args.build, "wine-artefacts")
        else:
            raise SystemExit("--machine wine needs --build DIR or --program FILE")
        kind = cls(program, artefacts)
        session()
        return kind

    def make(self, name=None):
        return WineMachine(self.program, self.artefacts, name)
