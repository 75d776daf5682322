"""The emulated machine of the native build, as a Machine.

A fresh root directory laid out like a Wine prefix: the system directory is
<root>/drive_c/windows/system32, and the registry key HKEY_LOCAL_MACHINE\\A\\B
is the directory <root>/registry/HKEY_LOCAL_MACHINE/A/B, with each value a
regular file inside it. The program runs from a folder of its own outside the
root, seen by it as Z:\\..., with SORVALIN_MACHINE_ROOT naming the root.

Beside the root lies a folder "outside" that conditions link to. Whatever lies
outside the root (that folder, the program's folder, the current directory)
is taken down before each run and compared after it: a run that deleted or
changed anything there has a problem.

The emulated message box is drawn on standard error:

    === <caption> ===
    <icon> <first line of text>
        <each further line of text>
    <prompt: the buttons and how to press them>

and answered by one line of standard input. Standard input is no terminal
here, so the box writes what it took after its prompt: the line read, or
"(end of input: Cancel)" ("... OK)" for a box without Cancel). After a line
that is no answer the box says so, naming the answers it takes, and shows the
prompt again. A box starts on a line of its own.
"""

import fcntl
import hashlib
import os
import re
import resource
import shutil
import stat
import struct
import subprocess
import tempfile

import machine

ICONS = {"(x)": machine.MB_ICONSTOP, "(?)": machine.MB_ICONQUESTION,
         "(!)": machine.MB_ICONEXCLAMATION, "(i)": machine.MB_ICONINFORMATION,
         "   ": 0}
# Each prompt (what the box took, then a line end, follows it) and what the
# box says before it shows it again.
PROMPTS = {
    "[ OK ]  Enter = OK: ": machine.MB_OK,
    "[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: ": machine.MB_OKCANCEL,
}
NO_ANSWER = {
    machine.MB_OK: "Not an answer: press Enter or type ok for OK.",
    machine.MB_OKCANCEL: "Not an answer: press Enter or type ok for OK, type cancel for Cancel.",
}
# What the drawing shows of a style: its icon and its buttons.
DRAWN_STYLE_BITS = 0xF0 | 0x0F

PROGRAM_NAME = "sorvalin"
# The status valgrind ends the program with when it found an error.
VALGRIND_STATUS = 99
SETUP_FILE_NAME = "Tembrisk.inf"


class BoxDrawingError(ValueError):
    pass


def _prompt_of(line):
    """The prompt that line starts with, or None."""
    for prompt in PROMPTS:
        if line.startswith(prompt):
            return prompt
    return None


def parse_boxes(stderr):
    """The boxes drawn on standard error (bytes), and the lines that belong
    to no box. Styles hold the drawn bits only; what a box wrote after its
    prompt (the answer it took) is no part of it."""
    lines = stderr.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    boxes, stray = [], []
    i = 0
    while i < len(lines):
        heading = re.fullmatch(r"=== (.*) ===", lines[i])
        if not heading:
            stray.append(lines[i])
            i += 1
            continue
        i += 1
        if i >= len(lines) or lines[i][:3] not in ICONS or lines[i][3:4] != " ":
            raise BoxDrawingError(f"box {heading[1]!r}: no icon and text line")
        icon = ICONS[lines[i][:3]]
        text = [lines[i][4:]]
        i += 1
        while i < len(lines) and lines[i].startswith("    "):
            text.append(lines[i][4:])
            i += 1
        prompt = _prompt_of(lines[i]) if i < len(lines) else None
        if prompt is None:
            raise BoxDrawingError(f"box {heading[1]!r}: no prompt line")
        buttons = PROMPTS[prompt]
        i += 1
        while (i + 1 < len(lines) and lines[i] == NO_ANSWER[buttons]
               and lines[i + 1].startswith(prompt)):
            i += 2  # asked again
        boxes.append(machine.Box(heading[1], "\n".join(text), icon | buttons))
    return boxes, stray


def _find(directory, name):
    """The entry of directory that name names, without regard to ASCII case;
    None when there is none."""
    try:
        entries = os.listdir(directory)
    except OSError:
        return None
    if name in entries:
        return os.path.join(directory, name)
    for entry in entries:
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def unescape_key_name(host):
    """The key or value name that a host name stores (see escape_key_name);
    None for a name that escaping does not make, such as a key that an
    unfinished deletion moved aside."""
    if host == "%":
        return ""
    if not re.fullmatch(r"(?:[^%]|%25|%2F|%2E)+", host):
        return None
    name = re.sub(r"%(25|2F|2E)", lambda m: {"25": "%", "2F": "/", "2E": "."}[m[1]], host)
    return name if ("%2E" not in host or name in (".", "..")) else None


def escape_key_name(name):
    """The host directory (or file) name of a key or value name, as the
    emulated machine stores it: "%" as %25, "/" as %2F, and the names "." and
    ".." as %2E and %2E%2E; the default value (empty name) is "%"."""
    if name == "":
        return "%"
    if name in (".", ".."):
        return "%2E" * len(name)
    return name.replace("%", "%25").replace("/", "%2F")


# Files put outside the root, where a run that left the machine would land.
OUTSIDE_FILES = {
    "kbda.dll": b"MZ outside the machine root\x00",
    "Keyboard Layouts\\d0010409\\Layout File": "KBDA.DLL".encode(),
}

# Conditions that turn a folder of the machine into a link to a copy of it
# outside the root: (condition, folder below the root).
LINKED_FOLDERS = {
    "system directory is a link": ("drive_c", "windows", "system32"),
    "key on the way is a link": ("registry", "HKEY_LOCAL_MACHINE", "System"),
}


# The address space of a run whose setup file is a SparseFile.
SPARSE_RUN_ADDRESS_SPACE = 1 << 30


def content_digest(path, size):
    """A digest of a regular file's content, read a megabyte at a time: of
    each stretch of data with its offset, so that the holes of a sparse file
    (zeros) cost nothing to read."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        at = 0
        while at < size:
            try:
                at = os.lseek(f.fileno(), at, os.SEEK_DATA)
                end = os.lseek(f.fileno(), at, os.SEEK_HOLE)
            except OSError:  # no data after at
                break
            digest.update(b"%d:" % at)
            f.seek(at)
            while at < end:
                chunk = f.read(min(1 << 20, end - at))
                if not chunk:
                    break
                digest.update(chunk)
                at += len(chunk)
    return digest.hexdigest()


# chattr's flags, as the FS_IOC_SETFLAGS request of ioctl takes them, for the
# conditions that set them on a value.
FS_IOC_SETFLAGS = 0x40086602
ATTRIBUTES = {"immutable value": 0x10, "append-only value": 0x20}
# The key and the value that those conditions, and "sticky key of two owners",
# act on.
BLOCKED_KEY = machine.LAYOUTS_KEY + "\\d0020409"
BLOCKED_VALUE = "Layout Text"
# The user a run is made as under "sticky key of two owners".
NOBODY = 65534


def set_attributes(path, flags):
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    try:
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags))
    finally:
        os.close(fd)


def attributes_work(directory):
    """Whether a file in directory takes chattr's flags: as root, on a file
    system that has them."""
    probe = os.path.join(directory, "attribute-probe")
    with open(probe, "wb"):
        pass
    try:
        set_attributes(probe, ATTRIBUTES["immutable value"])
        set_attributes(probe, 0)
        return True
    except OSError:
        return False
    finally:
        os.unlink(probe)


_OVERLAY_WORKS = {}


def overlay_works(directory):
    """Whether an overlay can be mounted here (as root, with overlayfs),
    tried once a process."""
    if "works" not in _OVERLAY_WORKS:
        works = False
        if os.geteuid() == 0 and shutil.which("mount"):
            with tempfile.TemporaryDirectory(dir=directory) as scratch:
                layers = [os.path.join(scratch, n) for n in ("lower", "upper", "work", "merged")]
                for layer in layers:
                    os.mkdir(layer)
                works = mount_overlay(*layers)
                if works:
                    unmount(layers[3])
        _OVERLAY_WORKS["works"] = works
    return _OVERLAY_WORKS["works"]


def mount_overlay(lower, upper, work, merged):
    options = f"lowerdir={lower},upperdir={upper},workdir={work}"
    return subprocess.run(["mount", "-t", "overlay", "overlay", "-o", options, merged],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def unmount(merged):
    subprocess.run(["umount", merged], check=True)


def reserved_entries(hive):
    """What the registry below hive holds under a name that no key or value
    has (one starting with %%), relative to hive."""
    found = []
    for directory, folders, files in os.walk(hive):
        found += [os.path.relpath(os.path.join(directory, name), hive)
                  for name in folders + files if name.startswith("%%")]
    return found


def tree_state(base, skip):
    """{relative path: what it is} for everything below base but the paths in
    skip and their contents: kind, mode, size, modification time and content
    (or a link's target)."""
    state = {}
    for directory, folders, files in os.walk(base):
        folders[:] = [f for f in folders if os.path.join(directory, f) not in skip]
        for name in folders + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            what = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), info.st_size,
                    info.st_mtime_ns)
            if stat.S_ISLNK(info.st_mode):
                what += (os.readlink(path),)
            elif stat.S_ISREG(info.st_mode):
                what += (content_digest(path, info.st_size),)
            state[os.path.relpath(path, base)] = what
    return state


def state_changes(before, after):
    """What differs between two tree_state results, one line each."""
    lines = [f"{p!r} is gone" for p in sorted(before.keys() - after.keys())]
    lines += [f"{p!r} appeared" for p in sorted(after.keys() - before.keys())]
    lines += [f"{p!r} changed" for p in sorted(before.keys() & after.keys())
              if before[p] != after[p]]
    return lines


# valgrind 3.19 knows no openat2 (system call 437) and warns of it once a
# call; the machine then opens the folder one component at a time, as
# platform code must wherever the call is missing. Only that warning is
# dropped from what counts as valgrind's report.
UNHANDLED_OPENAT2 = re.compile(
    r"^--\d+-- WARNING: unhandled amd64-linux syscall: 437\n"
    r"(?:--\d+-- (?:You may be able|Read the file|Nevertheless|it at ).*\n)*", re.MULTILINE)


def without_unhandled_openat2(log):
    return UNHANDLED_OPENAT2.sub("", log)


class NativeMachine(machine.Machine):
    exact_styles = False
    conditions = frozenset(machine.CONDITIONS)

    def __init__(self, program, base=None, valgrind=None, shadow_memory=False):
        """base: an empty or absent directory to build the machine in, kept
        by close(); a fresh temporary one, removed by close(), by default.
        valgrind: the command line of a valgrind tool to run the program
        under (see NativeKind); its findings go to a log of its own.
        shadow_memory: the program is built with a sanitizer's shadow
        memory, which leaves no room for a limit of its address space."""
        self.program = os.path.abspath(program)
        self.valgrind = valgrind
        self.last_valgrind_log = ""
        self.keep = base is not None
        if self.keep:
            os.makedirs(base, exist_ok=True)
            if os.listdir(base):
                raise ValueError(f"{base} is not empty")
            self.base = os.path.abspath(base)
        else:
            self.base = tempfile.mkdtemp(prefix="sorvalin-e2e-")
        self.root = os.path.join(self.base, "machine")
        self.system32 = os.path.join(self.root, "drive_c", "windows", "system32")
        self.hklm = os.path.join(self.root, "registry", "HKEY_LOCAL_MACHINE")
        os.makedirs(self.system32)
        os.makedirs(self.hklm)
        self.outside = os.path.join(self.base, "outside")
        for name, content in OUTSIDE_FILES.items():
            path = os.path.join(self.outside, *name.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        self.outside_changes = []
        self.program_path = None
        self.cwd_decoy = None  # Tembrisk.inf for the current directory of a run
        self.last_stderr = b""
        # File modes bind no one who runs as root; only root sets attributes
        # and runs the program as another user.
        if os.geteuid() == 0:
            self.conditions = self.conditions - {"unreadable setup file"}
        else:
            self.conditions = self.conditions - {"sticky key of two owners"}
        if os.geteuid() != 0 or not attributes_work(self.base):
            self.conditions = self.conditions - set(ATTRIBUTES)
        if not overlay_works(self.base):
            self.conditions = self.conditions - {"registry on an overlay"}
        self.overlay = None  # the registry's merged folder, while mounted
        self.left_aside = []
        if not machine.can_make_device_nodes(self.base):
            self.conditions = self.conditions - {"device node"}
        # Under valgrind a run through gigabytes would take too long; with
        # shadow memory it cannot be held to SPARSE_RUN_ADDRESS_SPACE.
        if valgrind or shadow_memory:
            self.conditions = self.conditions - {"sparse setup file"}
        # The file size limit binds valgrind's own log as well.
        if valgrind:
            self.conditions = self.conditions - {"stdout size limit"}
        self.last_stray = []

    def _system_path(self, name):
        return os.path.join(self.system32, *name.split("\\"))

    def add_system_file(self, name, content=b"", readonly=False):
        path = self._system_path(name)
        with open(path, "wb") as f:
            f.write(content)
        if readonly:
            os.chmod(path, 0o444)

    def add_system_directory(self, name):
        os.makedirs(self._system_path(name), exist_ok=True)

    def add_system_node(self, name, kind):
        machine.make_host_node(self._system_path(name), kind)

    def _place_path(self, place, name):
        folders = {
            "program": self.program_path and os.path.dirname(self.program_path),
            "drive": os.path.join(self.root, "drive_c"),
            "windows": os.path.join(self.root, "drive_c", "windows"),
            "system": self.system32,
        }
        if not folders.get(place):
            raise ValueError(f"no folder {place!r} (yet)")
        return os.path.join(folders[place], *name.split("\\"))

    def add_file_at(self, place, name, content):
        path = self._place_path(place, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def read_file_at(self, place, name):
        return machine.read_host_file(self._place_path(place, name))

    def read_value(self, path, name):
        directory = self._key_directory(path)
        value = directory and _find(directory, escape_key_name(name))
        if not value or os.path.islink(value) or not os.path.isfile(value):
            return None
        with open(value, encoding="latin-1") as f:
            return f.read()

    def add_key(self, path, values=None):
        directory = self.hklm
        for name in path.split("\\"):
            name = escape_key_name(name)
            directory = _find(directory, name) or os.path.join(directory, name)
            os.makedirs(directory, exist_ok=True)
        for name, text in (values or {}).items():
            with open(os.path.join(directory, escape_key_name(name)), "w", encoding="latin-1") as f:
                f.write(text)

    def _program_directory(self, directory_length):
        if directory_length is None:
            if self.keep:
                directory = os.path.join(self.base, "program")
                os.makedirs(directory)
                return directory
            return tempfile.mkdtemp(prefix="program-", dir=self.base)
        # Its Windows form is "Z:" + host path with "\" for "/" + "\".
        directory = tempfile.mkdtemp(prefix="program-", dir=self.base)
        missing = directory_length - (len(directory) + 3)
        if missing < 2:
            raise ValueError(f"a directory of {directory_length} characters is too short here")
        while missing > 0:
            part = min(missing - 1, 200)
            if missing - 1 - part == 1:  # leave no one-character rest
                part -= 1
            directory = os.path.join(directory, "d" * part)
            missing -= part + 1
        os.makedirs(directory)
        return directory

    def place_program(self, setup_file, directory_length=None, folder=None, decoys=()):
        directory = self._program_directory(directory_length)
        if folder is not None:
            parent = directory
            directory = os.path.join(parent, folder)
            os.mkdir(directory)
            for decoy in decoys:
                if decoy == machine.CURRENT_DIRECTORY:
                    self.cwd_decoy = setup_file
                    continue
                os.makedirs(os.path.join(parent, decoy))
                machine.write_setup_file(os.path.join(parent, decoy, SETUP_FILE_NAME), setup_file)
        self.program_path = os.path.join(directory, PROGRAM_NAME)
        shutil.copy2(self.program, self.program_path)
        if setup_file == machine.SETUP_FILE_IS_DIRECTORY:
            os.mkdir(os.path.join(directory, SETUP_FILE_NAME))
        elif setup_file == machine.SETUP_FILE_IS_FIFO:
            os.mkfifo(os.path.join(directory, SETUP_FILE_NAME))
        elif setup_file is not None:
            machine.write_setup_file(os.path.join(directory, SETUP_FILE_NAME), setup_file)
        return self.program_path

    def run(self, answers, timeout=60, conditions=frozenset()):
        if self.program_path is None:
            self.place_program(None)
        env = dict(os.environ)
        env["SORVALIN_MACHINE_ROOT"] = self.root
        if "no machine root" in conditions:
            env["SORVALIN_MACHINE_ROOT"] = os.path.join(self.base, "no-such-root")
        cwd = tempfile.mkdtemp(prefix="cwd-", dir=self.base)
        if self.cwd_decoy is not None:
            machine.write_setup_file(os.path.join(cwd, SETUP_FILE_NAME), self.cwd_decoy)
        closed = [fd for fd, condition in ((1, "stdout closed"), (2, "stderr closed"))
                  if condition in conditions]
        as_nobody = "sticky key of two owners" in conditions
        if as_nobody:
            self._open_to_nobody(cwd)

        # A sparse setup file of gigabytes is read with at most a gigabyte
        # of address space: a reader that held it or a section whole fails.
        limit = SPARSE_RUN_ADDRESS_SPACE if "sparse setup file" in conditions else None
        size_limited = "stdout size limit" in conditions

        def prepare():
            for fd in closed:
                os.close(fd)
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            if size_limited:
                resource.setrlimit(resource.RLIMIT_FSIZE,
                                   (0, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        stdout = subprocess.PIPE
        if "stdout full" in conditions:
            stdout = open("/dev/full", "wb")  # noqa: SIM115 (closed below)
        if size_limited:
            stdout = open(os.path.join(cwd, "stdout"), "wb")  # noqa: SIM115 (closed below)
        command = [self.program_path]
        log = None
        log_fd = None
        if self.valgrind:
            # An inherited descriptor, not a file of valgrind's own: with
            # standard error closed, a file it opened would take descriptor 2.
            log = os.path.join(tempfile.mkdtemp(prefix="valgrind-", dir=self.base), "log")
            log_fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            command = [*self.valgrind, f"--log-fd={log_fd}", self.program_path]
            timeout = max(timeout, 600)
        if "unreadable setup file" in conditions:
            os.chmod(os.path.join(os.path.dirname(self.program_path), SETUP_FILE_NAME), 0)
        away = self.system32 + ".away"
        if "no system directory" in conditions:
            os.rename(self.system32, away)
        attributed = [ATTRIBUTES[c] for c in sorted(conditions) if c in ATTRIBUTES]
        if attributed:
            blocked = os.path.join(self._key_directory(BLOCKED_KEY), escape_key_name(BLOCKED_VALUE))
            for flags in attributed:
                set_attributes(blocked, flags)
        linked = [LINKED_FOLDERS[c] for c in sorted(conditions) if c in LINKED_FOLDERS]
        for parts in linked:
            self._link_outside(parts)
        other_case = os.path.join(os.path.dirname(self.system32), "System32")
        if "system directory is a file" in conditions:
            os.rename(self.system32, other_case)
            with open(self.system32, "wb") as f:
                f.write(b"a file in place of the system directory")
        if "registry on an overlay" in conditions:
            self._mount_registry_overlay()
        skip = {self.root} | ({os.path.dirname(log)} if log else set())
        before = tree_state(self.base, skip)
        try:
            completed = subprocess.run(
                command, input="".join(a + "\n" for a in answers).encode(),
                stdout=stdout, stderr=subprocess.PIPE, cwd=cwd, env=env,
                timeout=timeout,
                preexec_fn=prepare if closed or limit or as_nobody or size_limited else None,
                pass_fds=() if log_fd is None else (log_fd,))
        finally:
            if stdout is not subprocess.PIPE:
                stdout.close()
            if log_fd is not None:
                os.close(log_fd)
            if attributed:
                set_attributes(blocked, 0)
            self.outside_changes = state_changes(before, tree_state(self.base, skip))
            for parts in linked:
                self._unlink_outside(parts)
            if "system directory is a file" in conditions:
                if not stat.S_ISREG(os.lstat(self.system32).st_mode):
                    raise AssertionError("the file in place of the system directory changed kind")
                os.unlink(self.system32)
                os.rename(other_case, self.system32)
            if "no system directory" in conditions:
                if os.path.lexists(self.system32):
                    raise AssertionError("a system directory appeared while the program ran")
                os.rename(away, self.system32)
        self.left_aside = reserved_entries(self.hklm)
        self.last_valgrind_log = ""
        if log is not None:
            with open(log, encoding="latin-1") as f:
                self.last_valgrind_log = without_unhandled_openat2(f.read())
        self.last_stderr = completed.stderr
        boxes, self.last_stray = parse_boxes(completed.stderr)
        return machine.Result(completed.stdout or b"", completed.returncode, boxes, self.last_stray)

    def _mount_registry_overlay(self):
        """Moves the registry into the lower layer of an overlay mounted in
        its place, below the root; close() unmounts it."""
        registry = os.path.dirname(self.hklm)
        layers = os.path.join(self.root, "overlay")
        lower, upper, work = (os.path.join(layers, n) for n in ("lower", "upper", "work"))
        for layer in (upper, work):
            os.makedirs(layer)
        os.rename(registry, lower)
        os.mkdir(registry)
        if not mount_overlay(lower, upper, work, registry):
            raise AssertionError("the overlay could not be mounted")
        self.overlay = registry

    def _open_to_nobody(self, cwd):
        """Lets nobody run the program and delete what the machine holds; the
        blocked key becomes root's sticky folder, its values nobody's but the
        blocked one."""
        for directory in (self.base, os.path.dirname(self.program_path), cwd):
            while directory.startswith(self.base):
                os.chmod(directory, 0o755)
                directory = os.path.dirname(directory)
        for directory, _, _ in os.walk(self.root):
            os.chmod(directory, 0o777)
        key = self._key_directory(BLOCKED_KEY)
        os.chmod(key, 0o1777)
        for name in os.listdir(key):
            if name != escape_key_name(BLOCKED_VALUE):
                os.chown(os.path.join(key, name), NOBODY, NOBODY)

    def _link_outside(self, parts):
        """Moves the folder below the root outside it and puts a link to it
        in its place."""
        folder = os.path.join(self.root, *parts)
        moved = os.path.join(self.outside, *parts)
        os.makedirs(os.path.dirname(moved), exist_ok=True)
        os.rename(folder, moved)
        os.symlink(moved, folder)

    def _unlink_outside(self, parts):
        folder = os.path.join(self.root, *parts)
        os.unlink(folder)
        os.rename(os.path.join(self.outside, *parts), folder)

    def system_files(self):
        return set(os.listdir(self.system32))

    def has_system_file(self, name):
        path = self._system_path(name)
        return os.path.lexists(path)

    def _key_directory(self, path):
        directory = self.hklm
        for name in path.split("\\"):
            directory = _find(directory, escape_key_name(name))
            if directory is None or not os.path.isdir(directory):
                return None
        return directory

    def has_key(self, path):
        return self._key_directory(path) is not None

    def key_tree(self, path):
        directory = self._key_directory(path)
        if directory is None:
            return None
        tree = {}

        def walk(folder, subpath):
            values = tree.setdefault(subpath, {})
            for entry in sorted(os.listdir(folder)):
                name = unescape_key_name(entry)
                host = os.path.join(folder, entry)
                if name is None or os.path.islink(host):
                    continue
                if os.path.isdir(host):
                    walk(host, subpath + "\\" + name if subpath else name)
                elif os.path.isfile(host):
                    with open(host, encoding="latin-1") as f:
                        values[name] = f.read()
        walk(directory, "")
        return tree

    def has_value(self, path, name):
        directory = self._key_directory(path)
        value = directory and _find(directory, escape_key_name(name))
        return bool(value) and os.path.isfile(value)

    def describe(self):
        """What a failed scenario's report shows of the run's other output."""
        parts = []
        if self.last_stray:
            parts.append("standard error outside boxes:\n" + "\n".join(self.last_stray))
        if self.last_valgrind_log.strip():
            parts.append("valgrind:\n" + self.last_valgrind_log)
        return "\n".join(parts)

    def problems(self):
        """Faults of the last run beyond what a scenario states: anything
        outside the root that it deleted or changed, and what valgrind
        reported (it ends the program with status VALGRIND_STATUS then)."""
        found = [f"outside the machine root, {line}" for line in self.outside_changes]
        found += [f"the run left {p!r} in the registry" for p in self.left_aside]
        if self.valgrind and self.last_valgrind_log.strip():
            found.append("valgrind reported errors")
        return found

    def close(self):
        if self.overlay:
            unmount(self.overlay)
            self.overlay = None
        if self.keep:
            return

        def writable(function, path, _):
            os.chmod(os.path.dirname(path), stat.S_IRWXU)
            os.chmod(path, stat.S_IRWXU)
            function(path)
        shutil.rmtree(self.base, onerror=writable)


class NativeKind:
    """Makes native machines for one build of the program."""
    name = "native"
    windows = False

    def __init__(self, program, valgrind=False, shadow_memory=False):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"no native program at {program}")
        self.program = program
        self.shadow_memory = shadow_memory
        self.valgrind = None
        if valgrind:
            if not shutil.which("valgrind"):
                raise SystemExit("--valgrind: no valgrind on the PATH")
            self.valgrind = ["valgrind", "--tool=memcheck", f"--error-exitcode={VALGRIND_STATUS}",
                             "--leak-check=full", "--track-fds=no", "-q"]

    @staticmethod
    def add_arguments(parser):
        parser.add_argument("--build", help="build directory holding the native sorvalin")
        parser.add_argument("--program", help="the native sorvalin itself")
        parser.add_argument("--valgrind", action="store_true",
                            help="native machine: run the program under valgrind's memcheck; "
                                 "any error it reports fails the scenario")
        parser.add_argument("--shadow-memory", action="store_true",
                            help="native machine: the program is built with a sanitizer's "
                                 "shadow memory, which no limit of its address space leaves room "
                                 "for; the runs that have one are skipped")

    @classmethod
    def from_arguments(cls, args):
        valgrind = getattr(args, "valgrind", False)
        shadow = getattr(args, "shadow_memory", False)
        if args.program:
            return cls(args.program, valgrind, shadow)
        if args.build:
            return cls(os.path.join(args.build, PROGRAM_NAME), valgrind, shadow)
        raise SystemExit("--machine native needs --build DIR or --program FILE")

    def make(self, name=None):
        del name  # every native machine is a fresh one of its own
        return NativeMachine(self.program, valgrind=self.valgrind,
                             shadow_memory=self.shadow_memory)
