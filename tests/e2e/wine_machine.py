r"""sorvalin.exe in the Wine prefix of tools/wine/rig.sh, as a Machine.

Runs only inside the rig, which provides WINEPREFIX, an Xvfb DISPLAY and a
persistent wineserver. All machines of one process share that prefix: each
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
box's text, caption and style exactly as the program passed them.
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import machine

PROGRAM_NAME = "sorvalin.exe"
SETUP_FILE_NAME = "Tembrisk.inf"
HKLM = "HKEY_LOCAL_MACHINE"
SYSTEM_PROGRAMS = {name: f"C:\\windows\\system32\\{name}.exe" for name in ("reg", "cmd")}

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
    """The Z: form of an absolute host path."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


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
        if not os.path.islink(p) and os.path.isdir(p):
            os.chmod(p, stat.S_IRWXU)
        function(p)
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, onerror=writable)
    elif os.path.lexists(path):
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


def parse_reg_export(text):
    """{key path below HKLM: {value name: data}} of an exported .reg text,
    names in lower case. String data is unescaped; other data stays as
    written."""
    keys = {}
    values = None
    prefix = HKLM.lower() + "\\"
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1]
            if name.lower().startswith(prefix):
                name = name[len(prefix):]
            values = keys.setdefault(name.lower(), {})
        elif values is not None and line.startswith(("@=", '"')):
            if line.startswith("@="):
                name, rest = "", 1
            else:
                name, rest = _unquote(line, 0)
            data = line[rest + 1:]
            if data.startswith('"'):
                data = _unquote(data, 0)[0]
            values[name.lower()] = data
    return keys


class _Session:
    """The rig's prefix as this process first found it."""

    def __init__(self):
        self.rig = os.environ.get("SORVALIN_WINE_RIG")
        self.prefix = os.environ.get("WINEPREFIX")
        if not self.rig or not self.prefix or not os.path.isdir(self.prefix):
            raise SystemExit("the Wine machine runs inside tools/wine/rig.sh "
                             "(no SORVALIN_WINE_RIG / WINEPREFIX here)")
        self.system32 = os.path.join(self.prefix, "drive_c", "windows", "system32")
        self.scratch = tempfile.mkdtemp(prefix="session-", dir=self.rig)
        self.baseline_files = {n.lower() for n in os.listdir(self.system32)}
        self.device_nodes = machine.can_make_device_nodes(self.system32)
        self._baseline_keys = None
        self.runs = 0
        # Only MessageBoxA in the relay trace: its arguments, nothing else.
        # No window manager runs on the rig's display, so the boxes are not
        # left to one: a managed window's closing would wait two seconds for
        # a window manager to withdraw it.
        self.import_reg([
            r"[HKEY_CURRENT_USER\Software\Wine\Debug]",
            '"RelayInclude"="user32.MessageBoxA"', "",
            r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]",
            '"Managed"="N"', ""])

    def wine(self, args, timeout=60, check=True):
        """Runs a Wine command line, its output kept. The output goes through
        files, not pipes: processes that Wine starts on the way (services,
        the desktop) inherit them and may outlive the command."""
        env = dict(os.environ, WINEDEBUG="-all")
        # A program named by its full path starts straight away; a bare name
        # ("reg") goes through start.exe, whose ShellExecuteEx now and then
        # fails with "Internal error".
        args = [SYSTEM_PROGRAMS.get(args[0], args[0]), *args[1:]]
        with tempfile.TemporaryFile(dir=self.scratch) as out, \
                tempfile.TemporaryFile(dir=self.scratch) as err:
            done = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, env=env, timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        if check and done.returncode != 0:
            raise WineRunError(f"wine {' '.join(args)} failed ({done.returncode}): "
                               + done.stderr.decode("latin-1", "replace").strip())
        return done

    def ask(self, args):
        """Runs a "reg" command line that may find nothing: its result, or
        None when reg reports that the key or value does not exist. Any other
        failure is tried again, then raised; it never counts as "missing"."""
        for _ in range(3):
            done = self.wine(["reg", *args], check=False)
            if done.returncode == 0:
                return done
            if done.returncode == 1 and b"Unable to find" in done.stderr:
                return None
        raise WineRunError(f"wine reg {' '.join(args)} failed ({done.returncode}): "
                           + done.stderr.decode("latin-1", "replace").strip())

    def import_reg(self, lines):
        path = os.path.join(self.scratch, "import.reg")
        _write_reg(path, lines)
        self.wine(["reg", "import", windows_path(path)])

    def baseline_keys(self):
        """The paths (lower case, below HKLM) of every key the prefix had."""
        if self._baseline_keys is None:
            path = os.path.join(self.scratch, "baseline.reg")
            self.wine(["reg", "export", HKLM, windows_path(path), "/y"], timeout=120)
            with open(path, "rb") as f:
                text = f.read().decode("utf-16")
            prefix = "[" + HKLM.lower() + "\\"
            keys = set()
            for line in text.splitlines():
                if line.lower().startswith(prefix) and line.endswith("]"):
                    keys.add(line[len(prefix):-1].lower())
            self._baseline_keys = keys
            os.unlink(path)
        return self._baseline_keys

    def export(self, path):
        """Key HKLM\\path and every key below it, as "reg export" writes them:
        {key path: {value name: data}}, names in lower case; empty when path
        does not exist."""
        file = os.path.join(self.scratch, "export.reg")
        if self.ask(["export", HKLM + "\\" + path, windows_path(file), "/y"]) is None:
            return {}
        with open(file, "rb") as f:
            text = f.read().decode("utf-16")
        os.unlink(file)
        return parse_reg_export(text)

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
        """Ends every process of the prefix and its server, and starts a new
        persistent server."""
        # The new server outlives this process: it must hold none of its
        # output, or whoever reads that output would wait for it.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run(["wineserver", "-k"], **quiet)
        subprocess.run(["wineserver", "-w"], **quiet)
        subprocess.run(["wineserver", "-p"], **quiet)
        # Start the prefix's services now, with no output to hold.
        subprocess.run(["wine", SYSTEM_PROGRAMS["cmd"], "/c", "exit"], env=dict(os.environ, WINEDEBUG="-all"),
                       **dict(quiet, timeout=120))


_session = None


def session():
    global _session
    if _session is None:
        _session = _Session()
    return _session


class WineMachine(machine.Machine):
    exact_styles = True
    conditions = frozenset()

    def __init__(self, program, artefacts=None, name=None):
        self.s = session()
        # File modes bind no one who runs as root.
        if os.geteuid() != 0:
            self.conditions = frozenset({"unreadable setup file"})
        if self.s.device_nodes:
            self.conditions = self.conditions | {"device node"}
        self.program = os.path.abspath(program)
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
        drive = os.path.join(self.s.prefix, "drive_c")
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
        parts = path.split("\\")
        baseline = self.s.baseline_keys()
        depth = 0
        while depth < len(parts) and "\\".join(parts[:depth + 1]).lower() in baseline:
            depth += 1
        if depth == len(parts):
            self.baseline_values += [(path, name) for name in (values or {})]
        else:
            top = "\\".join(parts[:depth + 1])
            if top.lower() not in (k.lower() for k in self.created_keys):
                self.created_keys.append(top)
        self.pending.append(f"[{HKLM}\\{path}]")
        for name, text in (values or {}).items():
            self.pending.append(("@" if name == "" else _reg_string(name)) + "=" + _reg_string(text))
        self.pending.append("")
        self.key_cache.clear()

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
            with open(os.path.join(self.program_dir, SETUP_FILE_NAME), "wb") as f:
                f.write(setup_file)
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
        if not set(conditions) <= self.conditions:
            raise ValueError(f"the Wine machine cannot set up {sorted(conditions)}")
        if self.program_dir is None:
            self.place_program(None)
        if "unreadable setup file" in conditions:
            os.chmod(os.path.join(self.program_dir, SETUP_FILE_NAME), 0)
        self._flush_keys()
        self.key_cache.clear()
        self.s.runs += 1
        run_id = self.s.runs
        stdout_path = os.path.join(self.base, f"stdout-{run_id}")
        trace_path = os.path.join(self.base, f"trace-{run_id}")
        env = dict(os.environ, WINEDEBUG="-all,+relay")
        if not display:
            env.pop("DISPLAY", None)
            # Nothing of the prefix may hold on to an X connection (the
            # desktop process), and no desktop made without one may stay for
            # the runs after this one.
            self.s.restart_server()
        with open(stdout_path, "wb") as out, open(trace_path, "wb") as err:
            process = subprocess.Popen(["wine", PROGRAM_NAME], cwd=self.program_dir,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=env, start_new_session=True)
        try:
            deadline = time.monotonic() + timeout
            if display:
                self._answer_boxes(process, trace_path, list(answers), deadline)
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

    def _answer_boxes(self, process, trace_path, answers, deadline):
        answered = 0
        used_windows = set()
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
            if answered == 0 and self.artefacts:
                self._screenshot(box)
            key = KEYS[answers[answered]] if answered < len(answers) else CLOSE_KEY
            self._press(process, trace_path, window, key, answered, box)
            answered += 1

    def _wait_window(self, process, box, used, deadline):
        """The X window of box, once it is up; None when the program has ended."""
        pattern = "^" + re.sub(r"([][\\.^$*+?(){}|])", r"\\\1", box.caption or "") + "$"
        limit = min(deadline, time.monotonic() + BOX_TIMEOUT)
        while process.poll() is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
            windows = [w for w in found.stdout.decode().split() if w not in used]
            if windows:
                return windows[-1]
            if time.monotonic() > limit:
                raise WineRunError(f"no window titled {box.caption!r} for box {box.text!r} "
                                   f"within {BOX_TIMEOUT} s")
            time.sleep(0.05)
        return None

    def _press(self, process, trace_path, window, key, index, box):
        for _ in range(ANSWER_TRIES):
            subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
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
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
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
        for path in reversed(self.created_paths):
            _remove(path)
        for path, saved in self.backups:
            _remove(path)
            os.rename(saved, path)
        for entry in os.listdir(self.s.system32):
            if entry.lower() not in self.s.baseline_files:
                _remove(os.path.join(self.s.system32, entry))
        _remove(self.base)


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
