// Standard output, the console title and the message box. Output that only a
// whole process shows (buffering, exit's flush, a terminal) is checked in a
// child process writing into a pipe or a pseudo-terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "platform/posix/console.h"
#include "platform/posix/message_box.h"

namespace {

// A machine root that exists, so that the children's output holds no note.
const char kExistingRoot[] = "/";

std::string ReadAll(int descriptor) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(descriptor, chunk, sizeof chunk);
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

// Runs body in a child whose standard output and error go to one pipe and
// whose input is input; returns what the child wrote, in order.
template <typename Body>
std::string RunChild(Body body, const std::string& input = "") {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    setenv("SORVALIN_MACHINE_ROOT", kExistingRoot, 1);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    body();
    std::exit(0);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "";
  close(in[1]);
  std::string bytes = ReadAll(out[0]);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return bytes;
}

// As RunChild, with standard output a raw pseudo-terminal.
template <typename Body>
std::string RunOnTerminal(Body body) {
  int terminal;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    setenv("SORVALIN_MACHINE_ROOT", kExistingRoot, 1);
    struct termios mode;
    tcgetattr(1, &mode);
    cfmakeraw(&mode);
    tcsetattr(1, TCSANOW, &mode);
    body();
    std::exit(0);
  }
  if (child < 0) return "forkpty failed";
  std::string bytes = ReadAll(terminal);
  close(terminal);
  waitpid(child, nullptr, 0);
  return bytes;
}

TEST(PrintOutput, WritesLineFeedsAsCrLf) {
  EXPECT_EQ(RunChild([] { os::PrintOutput("a\nb\r\n%d\n", 5); }), "a\r\nb\r\r\n5\r\n");
}

TEST(PrintOutput, IsFullyBufferedIntoAPipeAndFlushedByExit) {
  std::string bytes = RunChild([] {
    os::PrintOutput("line\n");
    (void)write(1, "D", 1);
  });
  EXPECT_EQ(bytes, "Dline\r\n");
}

TEST(PrintOutput, LosesNoByteOfLongOutput) {
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "dot." + std::to_string(i) + "\r\n";
  std::string bytes = RunChild([] {
    for (int i = 0; i < 20000; ++i) os::PrintOutput("dot.%d\n", i);
  });
  EXPECT_EQ(bytes, expected);
}

TEST(PrintOutput, IsUnbufferedToATerminal) {
  std::string bytes = RunOnTerminal([] {
    os::PrintOutput("line\n");
    (void)write(1, "D", 1);
  });
  EXPECT_EQ(bytes, "line\r\nD");
}

TEST(ConsoleTitle, UsesTheTitleStackOfATerminal) {
  std::string bytes = RunOnTerminal([] {
    char saved[100] = "x";
    if (os::SaveConsoleTitle(saved, sizeof saved) != 0 || saved[0] != '\0') return;
    os::SetConsoleTitleText("Uninstall \x1b]2;evil\a\x82");  // OEM 0x82 is e-acute
    os::PrintOutput(".");
    os::RestoreConsoleTitle(saved);
  });
  EXPECT_EQ(bytes, "\x1b[22;0t\x1b]0;Uninstall ]2;evil\xc3\xa9\a.\x1b[23;0t");
}

TEST(ConsoleTitle, WritesNothingIntoRedirectedOutput) {
  std::string bytes = RunChild([] {
    char saved[100] = "x";
    unsigned length = os::SaveConsoleTitle(saved, sizeof saved);
    os::PrintOutput("%u:%d|", length, saved[0]);
    os::SetConsoleTitleText("Title");
    os::RestoreConsoleTitle(saved);
  });
  EXPECT_EQ(bytes, "0:0|");
}

const char kOkButtons[] = "[ OK ]  Enter = OK: ";
const char kOkCancelButtons[] = "[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: ";
const std::string kOkHead = "=== Cap ===\n(i) One\n    Two\n";
const std::string kOkCancelHead = "=== Cap ===\n(?) One\n    Two\n";
const std::string kOkAgain = "Not an answer: press Enter or type ok for OK.\n";
const std::string kOkCancelAgain =
    "Not an answer: press Enter or type ok for OK, type cancel for Cancel.\n";

// The prompt of a box of the style (an OK box's or an OK/Cancel box's) with
// what the box wrote after it: the answer it took, and the line end.
std::string Prompt(unsigned style, const std::string& answer) {
  return ((style & 0xF) == 1 ? kOkCancelButtons : kOkButtons) + answer + "\n";
}

std::string Head(unsigned style) { return (style & 0xF) == 1 ? kOkCancelHead : kOkHead; }

struct BoxCase {
  const char* name;
  unsigned style;
  std::string input;
  int result;
  std::string answer;  // what the box writes after its prompt
};

class MessageBoxTest : public ::testing::Test {
 protected:
  // Shows the box on pipes; returns the result, the drawing and the unread input.
  int Show(unsigned style, const std::string& input, std::string* drawing, std::string* rest,
           int output = -1) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -100;
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -100;
    close(in[1]);
    int result =
        os::posix::RunMessageBox("One\nTwo", "Cap", style, in[0], output < 0 ? out[1] : output);
    close(out[1]);
    *drawing = ReadAll(out[0]);
    *rest = ReadAll(in[0]);
    close(out[0]);
    close(in[0]);
    return result;
  }
};

// Input that is no terminal: the box writes the answer it took after its
// prompt, so that a transcript shows it. Spaces around an answer are let be.
TEST_F(MessageBoxTest, AnswersFromOneLineOfInput) {
  const BoxCase cases[] = {
      {"empty line", 0x40, "\n", os::kIdOk, ""},
      {"ok", 0x21, "ok\n", os::kIdOk, "ok"},
      {"OK CR LF", 0x21, "OK\r\n", os::kIdOk, "OK"},
      {"cancel", 0x21, "cancel\n", os::kIdCancel, "cancel"},
      {"Cancel CR LF", 0x21, "Cancel\r\n", os::kIdCancel, "Cancel"},
      {"spaces around OK", 0x21, " OK \n", os::kIdOk, " OK "},
      {"spaces around cancel, CR LF", 0x21, "  cancel   \r\n", os::kIdCancel, "  cancel   "},
      {"spaces alone", 0x21, "   \n", os::kIdOk, "   "},
      {"last line unended", 0x21, "cancel", os::kIdCancel, "cancel"},
      {"end of input, OK/Cancel", 0x21, "", os::kIdCancel, "(end of input: Cancel)"},
      {"end of input, OK", 0x40, "", os::kIdOk, "(end of input: OK)"},
  };
  for (const BoxCase& c : cases) {
    std::string drawing, rest;
    EXPECT_EQ(Show(c.style, c.input, &drawing, &rest), c.result) << c.name;
    EXPECT_EQ(drawing, Head(c.style) + Prompt(c.style, c.answer)) << c.name;
  }
}

// Another line is no answer, even one that begins with an answer: the box
// writes the line, names the answers it takes and asks again. Each line is
// followed here by "ok", which the box must be the one to take.
TEST_F(MessageBoxTest, AsksAgainAfterAnotherLine) {
  const struct {
    std::string line;
    std::string written;  // after the prompt
  } cases[] = {
      {"yes", "yes"},
      {"okay", "okay"},
      {"cancelled", "cancelled"},
      {"OK cancel", "OK cancel"},
      {"o k", "o k"},
      {" ok.", " ok."},
      {std::string(200, 'o'), std::string(63, 'o') + "..."},
      {std::string(63, ' ') + "ok", std::string(63, ' ') + "..."},
  };
  for (const auto& c : cases) {
    std::string drawing, rest;
    EXPECT_EQ(Show(0x21, c.line + "\nok\n", &drawing, &rest), os::kIdOk) << c.line;
    EXPECT_EQ(drawing,
              kOkCancelHead + Prompt(0x21, c.written) + kOkCancelAgain + Prompt(0x21, "ok"))
        << c.line;
  }
  // An OK box has no Cancel: the line is not an answer, and the end of input is OK.
  std::string drawing, rest;
  EXPECT_EQ(Show(0x40, "cancel\n", &drawing, &rest), os::kIdOk);
  EXPECT_EQ(drawing,
            kOkHead + Prompt(0x40, "cancel") + kOkAgain + Prompt(0x40, "(end of input: OK)"));
}

// A line holding a NUL or another control character (a tab too) is no
// answer, whatever else it holds; only a CR at its end is let be. The box
// writes each control character as '?'. Each line is followed here by
// "cancel", which the box must be the one to take.
TEST_F(MessageBoxTest, LineWithAControlCharacterIsNoAnswer) {
  const struct {
    std::string line;
    const char* written;
  } cases[] = {
      {std::string("\0cancel", 7), "?cancel"},
      {std::string("\0", 1), "?"},
      {std::string("ok\0", 3), "ok?"},
      {std::string("\0\r", 2), "?"},
      {"okk\b", "okk?"},
      {"\tok", "?ok"},
      {"ok\t", "ok?"},
      {"ok\x1b", "ok?"},
      {"ok\x7f", "ok?"},
      {"ok\r\r", "ok?"},
      {"o\rk", "o?k"},
  };
  for (const auto& c : cases) {
    std::string drawing, rest;
    EXPECT_EQ(Show(0x21, c.line + "\ncancel\n", &drawing, &rest), os::kIdCancel) << c.written;
    EXPECT_EQ(drawing,
              kOkCancelHead + Prompt(0x21, c.written) + kOkCancelAgain + Prompt(0x21, "cancel"))
        << c.written;
  }
}

// What follows the prompt depends on who shows the answer: a terminal that
// echoes it (input and output both terminals) ends the line itself; input
// from a terminal shown elsewhere gets a line end; input that is no terminal
// is written out.
TEST(MessageBoxAnswer, IsWrittenUnlessATerminalEchoesIt) {
  const struct {
    bool input_terminal, output_terminal;
    const char* after_prompt;
  } cases[] = {
      {false, false, "ok\n"},
      {false, true, "ok\n"},
      {true, false, "\n"},
      {true, true, ""},
  };
  for (const auto& c : cases) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(c.input_terminal ? master : in[1], "ok\n", 3), 3);
    int result = os::posix::RunMessageBox("One\nTwo", "Cap", 0x40, c.input_terminal ? slave : in[0],
                                          c.output_terminal ? slave : out[1]);
    close(slave);
    close(out[1]);
    close(in[1]);
    std::string drawing = ReadAll(c.output_terminal ? master : out[0]);
    close(master);
    close(out[0]);
    close(in[0]);
    EXPECT_EQ(result, os::kIdOk);
    EXPECT_EQ(drawing, kOkHead + kOkButtons + c.after_prompt)
        << c.input_terminal << c.output_terminal;
  }
}

// Ctrl-D at a terminal ends the input as far as the box is concerned, and a
// terminal echoes nothing for it: the box ends its prompt's line itself, so
// that the next box starts on a line of its own. (The terminal is a canonical
// one without echo, so that what it shows is the boxes' writes alone.)
TEST(MessageBoxAnswer, EndsItsLineAfterCtrlDAtATerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios mode;
  tcgetattr(slave, &mode);
  mode.c_lflag |= ICANON;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &mode);
  ASSERT_EQ(write(master, "\x04\n", 2), 2);
  int first = os::posix::RunMessageBox("One\nTwo", "Cap", 0x40, slave, slave);
  int second = os::posix::RunMessageBox("One\nTwo", "Cap", 0x40, slave, slave);
  close(slave);
  std::string drawing = ReadAll(master);
  close(master);
  EXPECT_EQ(first, os::kIdOk);
  EXPECT_EQ(second, os::kIdOk);
  EXPECT_EQ(drawing, kOkHead + kOkButtons + "\n" + kOkHead + kOkButtons);
}

TEST_F(MessageBoxTest, ReadsNothingPastItsLine) {
  std::string drawing, rest;
  EXPECT_EQ(Show(0x21, "ok\ncancel\n", &drawing, &rest), os::kIdOk);
  EXPECT_EQ(rest, "cancel\n");
}

TEST_F(MessageBoxTest, DrawsEachIcon) {
  const struct {
    unsigned style;
    const char* icon;
  } cases[] = {{0x10, "(x)"}, {0x20, "(?)"}, {0x30, "(!)"},   {0x40, "(i)"},
               {0x00, "   "}, {0x50, "   "}, {0x40030, "(!)"}};
  for (const auto& c : cases) {
    std::string drawing, rest;
    EXPECT_EQ(Show(c.style, "\n", &drawing, &rest), os::kIdOk);
    EXPECT_EQ(drawing,
              std::string("=== Cap ===\n") + c.icon + " One\n    Two\n" + Prompt(0x40, ""));
  }
}

TEST_F(MessageBoxTest, OtherButtonSetsAreNotShown) {
  std::string drawing, rest;
  EXPECT_EQ(Show(0x22, "ok\n", &drawing, &rest), 0);
  EXPECT_EQ(drawing, "");
  EXPECT_EQ(rest, "ok\n");
}

TEST_F(MessageBoxTest, ReadsNoAnswerWhenItCannotBeDrawn) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::string drawing, rest;
  EXPECT_EQ(Show(0x21, "ok\n", &drawing, &rest, full), 0);
  EXPECT_EQ(rest, "ok\n");
  close(full);
}

// Writes that fail once the box has made its first one press no button: the
// box takes its answer all the same. A child writes the box into a file that
// may grow to limit bytes only; its exit status is the box's result.
int ShowWithFileLimit(size_t limit, const std::string& input) {
  int in[2];
  if (pipe(in) != 0) return -100;
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -100;
  close(in[1]);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    FILE* file = std::tmpfile();
    struct rlimit size_limit = {limit, limit};
    if (!file || setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(100);
    _exit(os::posix::RunMessageBox("One\nTwo", "Cap", 0x21, in[0], fileno(file)));
  }
  close(in[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -100;
}

TEST(MessageBoxWrites, FailingAfterTheFirstPressNoButton) {
  // The box drawn whole up to its prompt; writing "yes" and asking again fail.
  const size_t drawn = kOkCancelHead.size() + std::strlen(kOkCancelButtons);
  EXPECT_EQ(ShowWithFileLimit(drawn, "yes\ncancel\n"), os::kIdCancel);
  EXPECT_EQ(ShowWithFileLimit(drawn, "yes\nok\n"), os::kIdOk);
  // Only "=== " could be written.
  EXPECT_EQ(ShowWithFileLimit(4, "cancel\n"), os::kIdCancel);
  EXPECT_EQ(ShowWithFileLimit(4, "yes\n"), os::kIdCancel);  // then the end of input
  // Nothing could be written: no box, no answer.
  EXPECT_EQ(ShowWithFileLimit(0, "cancel\n"), 0);
}

TEST(ShowMessageBox, ClosedStandardErrorGivesZero) {
  std::string bytes = RunChild(
      [] {
        close(2);
        int result = os::ShowMessageBox("Text", "Cap", 0x21);
        char c;
        os::PrintOutput("%d %d", result, static_cast<int>(read(0, &c, 1)));
      },
      "x");
  EXPECT_EQ(bytes, "0 1");
}

TEST(ShowMessageBox, ComesAfterTheOutputBeforeIt) {
  std::string bytes = RunChild(
      [] {
        os::PrintOutput("before\n");
        os::PrintOutput("%d\n", os::ShowMessageBox("Text", "Cap", 0x40));
      },
      "ok\n");
  EXPECT_EQ(bytes, std::string("before\r\n=== Cap ===\n(i) Text\n") + Prompt(0x40, "ok") + "1\r\n");
}

// Gives the process's standard input the bytes, through a pipe.
void FeedInput(const char* bytes) {
  int in[2];
  if (pipe(in) != 0) std::exit(100);
  if (write(in[1], bytes, std::strlen(bytes)) != static_cast<ssize_t>(std::strlen(bytes)))
    std::exit(100);
  close(in[1]);
  dup2(in[0], 0);
  close(in[0]);
}

void ShowOkBox() { os::ShowMessageBox("Text", "Cap", 0x40); }

// A box starts on a line of its own when standard output left its last line
// open and standard error is the same file (a pipe, a terminal); the title's
// sequences leave no line open. Standard error elsewhere gets no line end.
TEST(ShowMessageBox, StartsOnALineOfItsOwn) {
  const std::string box = "=== Cap ===\n(i) Text\n" + Prompt(0x40, "");
  const struct {
    const char* name;
    void (*body)();
    std::string bytes;
  } cases[] = {
      {"first", [] { ShowOkBox(); }, box},
      {"after a line",
       [] {
         os::PrintOutput("a\n");
         ShowOkBox();
       },
       "a\r\n" + box},
      {"after dots, then after the box",
       [] {
         os::PrintOutput("..");
         ShowOkBox();
         ShowOkBox();
       },
       "..\n" + box + box},
      {"standard error apart",
       [] {
         int error[2];
         if (pipe(error) != 0) return;
         dup2(error[1], 2);
         close(error[1]);
         os::PrintOutput("..");
         ShowOkBox();
         close(2);
         std::string drawn = "|" + ReadAll(error[0]);
         (void)write(1, drawn.data(), drawn.size());
       },
       "..|" + box},
  };
  for (const auto& c : cases) EXPECT_EQ(RunChild(c.body, "\n\n"), c.bytes) << c.name;
  std::string bytes = RunOnTerminal([] {
    FeedInput("\n\n");
    char saved[8];
    os::SaveConsoleTitle(saved, sizeof saved);
    os::PrintOutput("a\n");
    os::SetConsoleTitleText("T");
    ShowOkBox();
    os::PrintOutput(".");
    ShowOkBox();
  });
  EXPECT_EQ(bytes, "\x1b[22;0ta\r\n\x1b]0;T\a" + box + ".\n" + box);
}

// A missing machine root is said once, on standard error, before anything
// else the run writes, whichever service writes first; the run goes on. On a
// terminal, which both standard output and error are here, the title
// services write too.
const char kMissingRoot[] = "/nonexistent/sorvalin-root";
const char kMissingRootNote[] =
    "sorvalin: the machine root /nonexistent/sorvalin-root does not exist (named by "
    "SORVALIN_MACHINE_ROOT); running as on an empty machine\n";

TEST(MachineRootNote, ComesOnceBeforeAnyOutput) {
  const struct {
    void (*first)();
    const char* written;
  } cases[] = {
      {[] {
         char saved[8];
         os::SaveConsoleTitle(saved, sizeof saved);
       },
       "\x1b[22;0t"},
      {[] { os::SetConsoleTitleText("T"); }, "\x1b]0;T\a"},
      {[] { os::PrintOutput("x"); }, "x"},
  };
  for (const auto& c : cases) {
    void (*first)() = c.first;
    std::string bytes = RunOnTerminal([first] {
      setenv("SORVALIN_MACHINE_ROOT", kMissingRoot, 1);
      first();
      os::PrintOutput("banner");
    });
    EXPECT_EQ(bytes, kMissingRootNote + std::string(c.written) + "banner") << c.written;
  }
  std::string bytes = RunChild(
      [] {
        setenv("SORVALIN_MACHINE_ROOT", kMissingRoot, 1);
        int result = os::ShowMessageBox("Text", "Cap", 0x40);
        os::PrintOutput("%d\n", os::ShowMessageBox("Text", "Cap", 0x40) + result);
      },
      "\n\n");
  const std::string box = "=== Cap ===\n(i) Text\n" + Prompt(0x40, "");
  EXPECT_EQ(bytes, kMissingRootNote + box + box + "2\r\n");
}

TEST(MachineRootNote, NamesTheRootAndHowItWasChosen) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/sorvalin-root-XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const char* existing = pattern.c_str();
  std::string file = std::string(existing) + "/file";
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  const struct {
    const char* root;  // SORVALIN_MACHINE_ROOT; null for unset
    const char* home;
    std::string note;
  } cases[] = {
      {existing, "/nowhere", ""},
      {"", existing,
       "sorvalin: the machine root " + std::string(existing) +
           "/.sorvalin does not exist (the default, as SORVALIN_MACHINE_ROOT is "
           "unset or empty); running as on an empty machine\n"},
      {nullptr, nullptr,
       "sorvalin: no machine root: neither SORVALIN_MACHINE_ROOT nor HOME is "
       "set; running as on an empty machine\n"},
      {file.c_str(), "/nowhere",
       "sorvalin: the machine root " + file +
           " is not a directory "
           "(named by SORVALIN_MACHINE_ROOT); running as on an empty "
           "machine\n"},
  };
  for (const auto& c : cases) {
    std::string bytes = RunChild([&c] {
      if (c.root)
        setenv("SORVALIN_MACHINE_ROOT", c.root, 1);
      else
        unsetenv("SORVALIN_MACHINE_ROOT");
      if (c.home)
        setenv("HOME", c.home, 1);
      else
        unsetenv("HOME");
      os::posix::WriteMachineRootNote(1);
    });
    EXPECT_EQ(bytes, c.note) << (c.root ? c.root : "(unset)");
  }
  unlink(file.c_str());
  rmdir(existing);
}

}  // namespace
