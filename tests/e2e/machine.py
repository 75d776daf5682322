"""A Windows machine that end-to-end scenarios run Sorvalin on.

Each kind of machine (the emulated one of the native build, a Wine prefix for
sorvalin.exe) implements this interface; the scenarios themselves know nothing
of either. Key paths are relative to HKEY_LOCAL_MACHINE and use backslashes;
file names are names in the system directory (C:\\windows\\system32).
"""

import dataclasses
import os
import socket
import stat
import tempfile

LAYOUTS_KEY = "System\\CurrentControlSet\\Control\\Keyboard Layouts"

MB_OK = 0x0
MB_OKCANCEL = 0x1
MB_ICONSTOP = 0x10
MB_ICONQUESTION = 0x20
MB_ICONEXCLAMATION = 0x30
MB_ICONINFORMATION = 0x40
MB_TOPMOST = 0x40000

# Folders that files can be put in besides the system directory, for the
# canaries: the program's own folder (once place_program has made it), the
# root of drive C:, the Windows directory (the system directory's parent) and
# the system directory itself.
FILE_PLACES = {
    "program": "the folder that holds the program",
    "drive": "C:\\",
    "windows": "C:\\windows",
    "system": "C:\\windows\\system32",
}

# Conditions that only some machines can set up.
CONDITIONS = {
    "no machine root": "the machine's root directory does not exist",
    "no system directory": "C:\\windows\\system32 is missing while the program runs",
    "stderr closed": "the program starts with standard error closed",
    "stdout full": "standard output is a device that takes no byte (/dev/full)",
    "stdout closed": "the program starts with standard output closed",
    "long directory": "the program's folder has a path of a chosen length",
    "unreadable setup file": "Tembrisk.inf has no read permission for the user the program runs as",
    "named program folder": "the program's folder has a chosen host name, and copies of Tembrisk.inf "
                            "lie where a wrong Windows form of that name would lead",
    "system directory is a link":
        "C:\\windows\\system32 is a link to a folder outside the machine that holds its files",
    "key on the way is a link":
        "HKEY_LOCAL_MACHINE\\System is a link to a folder outside the machine that holds its keys",
    "system directory is a file":
        "C:\\windows\\system32 is a regular file while the program runs, and the system "
        "directory's folder, with all it holds, is named System32 beside it",
    "device node": "add_system_node can make a device node (for which mknod needs root)",
    "sparse setup file": "Tembrisk.inf is a sparse file of gigabytes (a SparseFile), read in "
                         "bounded memory and in time (not under valgrind or a sanitizer)",
    "immutable value": "the value Layout Text of the layout key d0020409 is immutable (chattr +i)",
    "append-only value": "the value Layout Text of the layout key d0020409 is append-only (chattr +a)",
    "stdout size limit": "standard output is a regular file and the file size limit (RLIMIT_FSIZE) "
                         "is 0, so that each write to it fails (where SIGXFSZ would end the run)",
    "registry on an overlay": "the registry folder is an overlay mount with every key in its lower "
                              "layer, where a key folder cannot be renamed (EXDEV), as in a "
                              "container image; needs root",
    "sticky key of two owners":
        "the layout key d0020409 is a sticky folder of root's holding a value of root's (Layout Text)"
        " and the others of nobody's, and the program runs as nobody",
}

# Kinds of entry that add_system_node makes in the system directory.
NODE_KINDS = {
    "fifo": "a FIFO",
    "socket": "a UNIX socket's file, left by a socket bound to it and closed",
    "device": "a character device node, 1:3 (that of /dev/null); needs the condition "
              "\"device node\"",
}

# A decoy folder of place_program: the current directory the program runs in.
CURRENT_DIRECTORY = "."


# place_program's setup_file for a Tembrisk.inf that is a directory: a file
# that cannot be read, for root as for anyone.
SETUP_FILE_IS_DIRECTORY = "<a directory named Tembrisk.inf>"
# ... and for a Tembrisk.inf that is a FIFO with no writer, which would hang a
# reader that waits for one.
SETUP_FILE_IS_FIFO = "<a FIFO named Tembrisk.inf>"


@dataclasses.dataclass(frozen=True)
class SparseFile:
    """place_program's setup_file for a file too large to hold: size bytes,
    zeros (a hole, on the disk) but for pieces, (offset, bytes) pairs."""
    size: int
    pieces: tuple = ()


def write_setup_file(path, setup_file):
    """Writes setup_file (bytes or a SparseFile) as the host file path."""
    with open(path, "wb") as f:
        if isinstance(setup_file, SparseFile):
            f.truncate(setup_file.size)
            for offset, piece in setup_file.pieces:
                f.seek(offset)
                f.write(piece)
        else:
            f.write(setup_file)


def read_host_file(path):
    """The bytes of the regular file at host path; None when it is missing, a
    link or not a regular file. For machines that keep their files on the host."""
    if os.path.islink(path) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def make_host_node(path, kind):
    """Makes an entry of one of NODE_KINDS at host path."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        # A socket's path has room for about 100 bytes: a longer one is
        # reached through the descriptor of its folder.
        folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.bind(path if len(path) < 100
                       else f"/proc/self/fd/{folder}/{os.path.basename(path)}")
        finally:
            os.close(folder)
    elif kind == "device":
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    else:
        raise ValueError(f"no entry of kind {kind!r}")


def can_make_device_nodes(directory):
    """Whether a device node can be made in directory (a host folder)."""
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        try:
            make_host_node(os.path.join(scratch, "node"), "device")
        except OSError:
            return False
    return True


@dataclasses.dataclass
class Box:
    """One message box as the program passed it."""
    caption: str
    text: str
    style: int


@dataclasses.dataclass
class Result:
    stdout: bytes
    status: int
    boxes: list  # of Box, in the order shown
    # What the machine itself wrote on standard error besides the boxes, one
    # str a line; None for a machine that cannot tell it apart.
    messages: list = None


class Machine:
    """A fresh machine; call close() (or use it as a context manager)."""

    # Whether the machine can tell MB_TOPMOST and other style bits that a box
    # does not draw; machines that cannot compare icon and buttons only.
    exact_styles = False

    # Conditions a machine can run the program under besides the ordinary
    # one (see CONDITIONS); a scenario that needs another is not run on it.
    conditions = frozenset()

    # The kinds of NODE_KINDS that add_system_node can make here.
    node_kinds = frozenset(NODE_KINDS)
    # Whether add_system_file can make a regular file named as a device
    # (CON, NUL.dll...), as a host's file system can; Windows cannot.
    device_named_files = True

    def add_system_file(self, name, content=b"", readonly=False):
        """Creates a file of the system directory. name may hold backslashes
        for a file in a subdirectory made with add_system_directory."""
        raise NotImplementedError

    def add_system_directory(self, name):
        raise NotImplementedError

    def add_system_node(self, name, kind):
        """Creates an entry of the system directory that is no regular file
        and no folder: one of NODE_KINDS."""
        raise NotImplementedError

    def add_key(self, path, values=None):
        """Creates key path (and its parents) with values {name: text}."""
        raise NotImplementedError

    def place_program(self, setup_file, directory_length=None, folder=None, decoys=()):
        """Puts the program in a folder of its own with setup_file beside it
        (bytes of Tembrisk.inf, or a SparseFile; None for no file;
        SETUP_FILE_IS_DIRECTORY for a directory of that name, SETUP_FILE_IS_FIFO
        for a FIFO). directory_length, when
        given, is the length of that folder's Windows path with its closing
        backslash; only machines with the condition "long directory" take it.
        folder, when given, is the host name of the program's folder, and
        decoys are folders beside it ("/" between the names of nested ones,
        CURRENT_DIRECTORY for the one the program runs in) that get a copy of
        setup_file; only machines with the condition "named program folder"
        take them."""
        raise NotImplementedError

    def run(self, answers, timeout=60, conditions=frozenset()):
        """Runs the program once, answering its boxes in order with "ok" or
        "cancel" (a box beyond the answers is closed as by its close button).
        Standard output is redirected. conditions is a subset of
        self.conditions. Returns a Result."""
        raise NotImplementedError

    def add_file_at(self, place, name, content):
        """Creates a file in one of FILE_PLACES; name may hold backslashes
        for a file in subdirectories of it, which are made as needed."""
        raise NotImplementedError

    def read_file_at(self, place, name):
        """The bytes of a file made with add_file_at; None when it is gone or
        is no longer a regular file."""
        raise NotImplementedError

    def read_value(self, path, name):
        """The text of value name of key path; None when the key or the value
        is missing."""
        raise NotImplementedError

    def system_files(self):
        """Names left in the system directory (as a set of str)."""
        raise NotImplementedError

    def has_system_file(self, name):
        """Whether the system directory still holds name (a file or a
        directory; name as for add_system_file)."""
        return name in self.system_files()

    def has_key(self, path):
        raise NotImplementedError

    def has_value(self, path, name):
        """Whether key path holds a value of that name."""
        raise NotImplementedError

    def key_tree(self, path):
        """Key path and every key below it, as {subpath: {value name: text}}:
        subpath "" for the key itself, else the names of the keys below it
        as they are stored, with backslashes between them. None when the key
        is missing."""
        raise NotImplementedError

    def key_values(self, path):
        """The values of key path alone, {name: text}; None when it is missing."""
        tree = self.key_tree(path)
        return None if tree is None else tree[""]

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
