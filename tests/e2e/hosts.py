r"""The Windows machine that the Windows drivers act on: the Wine prefix of
tools/wine/rig.sh, or the Windows machine the driver itself runs on. One
setting chooses it, SORVALIN_MACHINE: "wine" (the default) or "windows".

What differs between the two is here, one small class each:
  - how a program is started (through wine, or directly);
  - where C:\ and the system directory are on the host;
  - how a box is pressed (xdotool on the rig's display, or
    wine_case_runner.exe's own pressing);
  - which texts the system's tools print (Wine's, or Windows' own, as the
    operator's guide quotes them);
  - how the registry is exported (the whole of HKEY_LOCAL_MACHINE, or only
    the keys the tests may change).
Everything else in the drivers is shared.
"""

import ntpath
import os
import re
import signal
import subprocess

MACHINE_SETTING = "SORVALIN_MACHINE"
HKLM = "HKEY_LOCAL_MACHINE"
LAYOUTS_KEY = "System\\CurrentControlSet\\Control\\Keyboard Layouts"
# Names of the system directory that the tests make: layout DLLs of their own
# (kbd..., no Windows ships one of theirs), the canaries' folder, the folder
# of the scenarios' files below it.
TEST_NAMES = re.compile(r"^(kbd|mrdl)|^sub$", re.I)


def is_test_name(name):
    return bool(TEST_NAMES.match(name))


def reg_found_nothing(done):
    """Whether a finished "reg" command failed only because the key or value
    it names does not exist (Wine's and Windows' words alike, which Wine's
    "reg export" prints on its standard output)."""
    return done.returncode == 1 and b"unable to find" in (done.stdout + done.stderr).lower()


class WineHost:
    """A Wine prefix inside tools/wine/rig.sh."""

    name = "wine"
    # A box is found on the display and pressed there; the relay trace tells
    # what the program passed to MessageBoxA.
    boxes_by_runner = False
    # The system's texts for the same answers, as Wine 8's tools print them.
    texts = {
        "file not found": b"File not found.",
        "key not found": b"reg: Unable to find the specified registry key",
        "file copied": b"",  # copy prints nothing
        "reg done": b"reg: The operation completed successfully",
    }
    # The operator guide's commands that Wine 8 cannot run, each with why:
    # the package test checks their lines as text here.
    cannot_run = {
        "reg query /s /f": "Wine 8's reg answers \"Invalid syntax\" to /f",
        "certutil -hashfile": "Wine 8's certutil is a stub that prints nothing",
        "takeown": "Wine 8 has no takeown, and its icacls changes no permission",
        "reg load": "Wine 8's reg has no load, save or unload",
    }
    # The system directory as the programs spell it, and the 32-bit one.
    system_spelling = "C:\\windows\\system32"
    wow64_spelling = "C:\\windows\\syswow64"
    # Whether the machine's files are a Unix host's: sparse, FIFOs, sockets,
    # and regular files under a device's name (CON) can be made there.
    unix_files = True
    # Whether cmd reads a batch file in the OEM code page whatever chcp says
    # (cmd.exe reads each line in the code page of the moment).
    oem_batch_files = True
    # Keys exported for the machine's first state: all of them.
    export_roots = ("",)
    system_programs = ("reg", "cmd")
    # Imported once a session: only MessageBoxA in the relay trace, its
    # arguments and nothing else; and no window manager for the boxes (none
    # runs on the rig's display: a managed window's closing would wait two
    # seconds for one to withdraw it).
    session_settings = [
        r"[HKEY_CURRENT_USER\Software\Wine\Debug]",
        '"RelayInclude"="user32.MessageBoxA"', "",
        r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]",
        '"Managed"="N"', ""]

    def __init__(self, environ=None):
        environ = os.environ if environ is None else environ
        self.environ = environ
        self.rig = environ.get("SORVALIN_WINE_RIG")
        self.prefix = environ.get("WINEPREFIX")
        if not self.rig or not self.prefix or not os.path.isdir(self.prefix):
            raise SystemExit("the Wine machine runs inside tools/wine/rig.sh "
                             "(no SORVALIN_WINE_RIG / WINEPREFIX here)")

    def drive_c(self):
        return os.path.join(self.prefix, "drive_c")

    def system_directory(self):
        return os.path.join(self.drive_c(), "windows", "system32")

    def scratch_parent(self):
        """Where the drivers keep their own files: the rig's folder."""
        return self.rig

    def user_profile(self):
        """The host path of the folder of the user the programs run as: the
        prefix's one user's."""
        users = os.path.join(self.drive_c(), "users")
        found = [u for u in os.listdir(users) if u.lower() != "public"]
        if len(found) != 1:
            raise SystemExit(f"the prefix has users {found}, not one")
        return os.path.join(users, found[0])

    @staticmethod
    def windows_path(host_path):
        """The Z: form of an absolute host path."""
        return "Z:" + os.path.abspath(host_path).replace("/", "\\")

    def command(self, args):
        """The command line that starts a program. A system program named by
        its full path starts straight away; a bare name ("reg") would go
        through start.exe, whose ShellExecuteEx now and then fails with
        "Internal error"."""
        first = f"C:\\windows\\system32\\{args[0]}.exe" if args[0] in self.system_programs \
            else args[0]
        return ["wine", first, *args[1:]]

    def environment(self, trace=False):
        """The environment of a program started: with trace, Wine's relay
        trace of MessageBoxA on its standard error."""
        return dict(self.environ, WINEDEBUG="-all,+relay" if trace else "-all")

    def kill(self, process):
        """Ends a program started with start_new_session, and what it started."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def restart(self):
        """Ends every process of the prefix and its server, and starts a new
        persistent server. The new server outlives this process: it must hold
        none of its output, or whoever reads that output would wait for it."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=30)
        for option in ("-k", "-w", "-p"):
            subprocess.run(["wineserver", option], **quiet)
        # Start the prefix's services now, with no output to hold.
        subprocess.run(self.command(["cmd", "/c", "exit"]), env=self.environment(),
                       **dict(quiet, timeout=120))

    def find_box(self, caption):
        """The display's windows titled caption, in order."""
        pattern = "^" + re.sub(r"([][\\.^$*+?(){}|])", r"\\\1", caption or "") + "$"
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return found.stdout.decode().split()

    def press_box(self, window, key):
        """Sends key ("Return", "Escape") to a window of the display."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)

    def may_make_key(self, path):
        """Whether the tests may make key path and take it out again."""
        return True

    def may_sweep(self, name):
        """Whether a name of the system directory that the first listing did
        not hold may be taken out when a machine closes."""
        return True


class WindowsHost:
    """The Windows machine this process runs on: a hosted runner only, since
    the tests change System32 and HKEY_LOCAL_MACHINE."""

    name = "windows"
    # No relay trace and no display to drive: wine_case_runner.exe runs the
    # program, reads each box's texts from its window and presses it.
    boxes_by_runner = True
    # Windows' own texts, as the operator's guide quotes them.
    texts = {
        "file not found": b"File Not Found",
        "key not found": b"ERROR: The system was unable to find the specified registry key or value.",
        "file copied": b"1 file(s) copied.",
        "reg done": b"The operation completed successfully.",
    }
    # HKEY_LOCAL_MACHINE as a whole cannot be exported (SAM and SECURITY are
    # closed to administrators); only the keys the tests may change are.
    export_roots = (LAYOUTS_KEY,)
    cannot_run = {}
    unix_files = False
    oem_batch_files = False

    def __init__(self, environ=None):
        environ = os.environ if environ is None else environ
        if environ.get("GITHUB_ACTIONS") != "true" \
                or environ.get("RUNNER_ENVIRONMENT") != "github-hosted":
            raise SystemExit("refusing to change System32 and HKEY_LOCAL_MACHINE of this machine: "
                             "the Windows machine is a hosted runner's only (GITHUB_ACTIONS=true "
                             "and RUNNER_ENVIRONMENT=github-hosted)")
        self.environ = environ
        self.root = environ.get("SystemRoot") or "C:\\Windows"
        self.system_spelling = self.root + "\\system32"
        self.wow64_spelling = self.root + "\\SysWOW64"

    def drive_c(self):
        return (self.environ.get("SystemDrive") or "C:") + "\\"

    def system_directory(self):
        return ntpath.join(self.root, "System32")

    def scratch_parent(self):
        return self.environ.get("RUNNER_TEMP") or self.environ.get("TEMP")

    def user_profile(self):
        return self.environ["USERPROFILE"]

    @staticmethod
    def windows_path(host_path):
        return ntpath.abspath(host_path)

    def command(self, args):
        first = ntpath.join(self.system_directory(), args[0] + ".exe") \
            if args[0] in WineHost.system_programs else args[0]
        return [first, *args[1:]]

    def environment(self, trace=False):
        return dict(self.environ)

    session_settings = []

    def kill(self, process):
        subprocess.run(["taskkill", "/T", "/F", "/PID", str(process.pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        process.wait()

    def restart(self):
        """Nothing to restart: each program ends with its process."""

    def find_box(self, caption):
        raise NotImplementedError("on Windows wine_case_runner.exe presses the boxes")

    def press_box(self, window, key):
        raise NotImplementedError("on Windows wine_case_runner.exe presses the boxes")

    def may_make_key(self, path):
        lower = path.lower()
        return any(lower == root.lower() or lower.startswith(root.lower() + "\\")
                   for root in self.export_roots)

    def may_sweep(self, name):
        return is_test_name(name)


HOSTS = {"wine": WineHost, "windows": WindowsHost}

_current = None


def current():
    """The machine that SORVALIN_MACHINE chooses, made once a process."""
    global _current
    if _current is None:
        choice = os.environ.get(MACHINE_SETTING, "wine")
        if choice not in HOSTS:
            raise SystemExit(f"{MACHINE_SETTING}={choice}: not one of {', '.join(sorted(HOSTS))}")
        _current = HOSTS[choice]()
    return _current
