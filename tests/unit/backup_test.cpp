// sorvalin-backup on the scripted machine: its list, the exact bytes of what
// it writes, and its statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup.h"
#include "backup/backup_files.h"
#include "backup/names.h"
#include "backup/older.h"
#include "backup/plan.h"
#include "backup_state.h"
#include "platform/double/machine.h"
#include "setup_file/setup_file.h"

namespace {

const std::string kSystem = "C:\\WINDOWS\\system32\\";
// No root is named here, since the outputs spell it differently: keys.reg puts HKEY_LOCAL_MACHINE
// before it, reg query in restore.cmd takes HKLM, and list.txt shows the path bare.
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";

// restore.cmd is compared byte for byte, so a changed word in the program's text fails here.
// Delayed expansion is off to keep "!" in names. PROCESSOR_ARCHITEW6432 is defined in a 32-bit
// process on 64-bit Windows, where System32 would lead to SysWOW64, so the script ends there. The
// number after the colon in chcp's answer is kept to be put back later; then 1252 is set, so that
// the names' bytes are read as they were written.
const std::string kRestoreHead =
    "@rem Run this from an elevated command prompt (Run as administrator). Started without "
    "elevation, reg import and the copies into System32 fail: nothing is changed, and it ends "
    "\"Restore NOT complete\" with status 1.\r\n"
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "set \"ComSpec=%SystemRoot%\\System32\\cmd.exe\"\r\n"
    "if not defined SystemRoot (echo NOT restored, SystemRoot is not set: nothing was changed.& "
    "echo Restore NOT complete: see the lines above.& exit /b 1)\r\n"
    "if defined PROCESSOR_ARCHITEW6432 (echo Run restore.cmd from a 64-bit command prompt.& exit "
    "/b 1)\r\n"
    "set SORVALIN_CODE_PAGE=0\r\n"
    "for /f \"tokens=2 delims=:.\" %%p in ('\"%SystemRoot%\\System32\\chcp.com\"') do set /a "
    "SORVALIN_CODE_PAGE=%%p\r\n"
    "\"%SystemRoot%\\System32\\chcp.com\" 1252 >nul\r\n"
    "set SORVALIN_RC=0\r\n"
    "set SORVALIN_FILES=0\r\n"
    "set SORVALIN_KEYS=0\r\n";
// This part is in restore.cmd when keys.reg holds at least one key. %~dp0 is the script's own
// folder, so the current directory does not matter. A failed import sets SORVALIN_RC to 1 but
// falls through to keys_check, so the lines after it still tell which keys are there.
const std::string kRestoreImport =
    "\"%SystemRoot%\\System32\\reg.exe\" import \"%~dp0keys.reg\"\r\n"
    "if errorlevel 1 goto keys_failed\r\n"
    "goto keys_check\r\n"
    ":keys_failed\r\n"
    "echo NOT restored, reg import failed: \"%~dp0keys.reg\"\r\n"
    "set SORVALIN_RC=1\r\n"
    ":keys_check\r\n";
// The code page goes back when chcp's answer was read; 0 means it was not. endlocal and exit stand
// on one line because cmd expands the whole line before it runs it: %SORVALIN_RC% is already a
// number when endlocal throws the variable away.
const std::string kRestoreTail =
    "if not %SORVALIN_RC%==0 goto not_complete\r\n"
    "echo Restore complete: %SORVALIN_FILES% files, %SORVALIN_KEYS% keys.\r\n"
    "goto end\r\n"
    ":not_complete\r\n"
    "echo Restore NOT complete: see the lines above.\r\n"
    ":end\r\n"
    "if not %SORVALIN_CODE_PAGE%==0 \"%SystemRoot%\\System32\\chcp.com\" %SORVALIN_CODE_PAGE% "
    ">nul\r\n"
    "endlocal & exit /b %SORVALIN_RC%\r\n";
const std::string kListHead = "What sorvalin.exe would delete, and what of it is saved:\r\n";
const std::string kNotAllSaved = "Not everything was saved: see the lines that say NOT SAVED.\r\n";
// The checks before sorvalin.exe runs, when none warns, then the report on
// users' lists on a machine without hives, and without a key to look for,
// in list.txt and on the console.
const std::string kChecksHead = "\r\nChecks before sorvalin.exe runs:\r\n";
// These strings are built from one another. Within one source file they are initialized from top
// to bottom, so each must stay below those it uses; moved above, it would read a string not yet
// constructed.
const std::string kChecksPassed = kChecksHead + "Every check passed.\r\n";
const std::string kUsersHead =
    kChecksPassed +
    "\r\nUsers whose language list still names a layout that sorvalin.exe removes:\r\n";
const std::string kNoHive =
    kUsersHead + "No user's list was checked: HKEY_USERS holds no user's hive.\r\n";
const std::string kNoLayoutKey =
    kUsersHead + "No layout key that sorvalin.exe removes: no list was checked.\r\n";
const std::string kNoLayoutKeyShown =
    "\nChecks before sorvalin.exe runs:\nEvery check passed.\n"
    "\nUsers whose language list still names a layout that sorvalin.exe removes:\n"
    "No layout key that sorvalin.exe removes: no list was checked.\n";
const std::string kNothingFound =
    "Nothing that sorvalin.exe would delete is on this machine: no backup was made.\n";
const std::string kStatus0 = "Status 0: everything found was saved.\n";
const std::string kStatus2 = "Status 2: something found could not be saved.\n";

// The UTF-16 LE bytes of text given as UTF-16.
std::string KeysFile(const std::u16string& body) {
  // FF FE is the byte order mark by which reg import knows the file for UTF-16 LE. An empty body
  // gives the file's head alone, which is what keys.reg holds when its one key was refused.
  return "\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

// text with each "{field}" replaced by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& fields) {
  // Fields are replaced in the order given, one after another over the whole text, so a value put
  // in early is searched again for the later fields: a file name holding "{n}" would be changed by
  // the number. No name used here holds one.
  for (const auto& field : fields) {
    const std::string mark = "{" + field.first + "}";
    // The search goes on behind the value just put in, so a value that holds its own mark cannot
    // make the loop run forever. With n as 3, "goto f{n}_kept" becomes "goto f3_kept".
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos;
         at += field.second.size()) {
      text.replace(at, mark.size(), field.second);
    }
  }
  return text;
}

// The lines of restore.cmd for the DLL of entry n, its name as written in
// the batch file.
std::string FileLines(const std::string& written, int n) {
  // The folder test with "\*" comes before the plain one, since "if exist" on the name alone is
  // true for a folder too. The copy is made under ".sorvalin-restore" and then renamed, so a copy
  // that breaks off does not stand under the DLL's own name. A DLL already there is kept and
  // counts as restored. The number keeps the labels apart; it is the entry's place in the setup
  // file, counted from 1, so entries not saved leave gaps.
  return Fill(
      "if exist \"{p}\\*\" goto f{n}_folder\r\n"
      "if exist \"{p}\" goto f{n}_kept\r\n"
      "if exist \"{p}.sorvalin-restore\\*\" goto f{n}_copy_folder\r\n"
      "copy /b /y \"%~dp0files\\{name}\" \"{p}.sorvalin-restore\" >nul\r\n"
      "if errorlevel 1 goto f{n}_copy_failed\r\n"
      "ren \"{p}.sorvalin-restore\" \"{name}\"\r\n"
      "if errorlevel 1 goto f{n}_ren_failed\r\n"
      "if exist \"{p}.sorvalin-restore\" goto f{n}_ren_failed\r\n"
      "if not exist \"{p}\" goto f{n}_ren_failed\r\n"
      "echo restored: \"{p}\"\r\n"
      "set /a SORVALIN_FILES+=1\r\n"
      "goto f{n}_next\r\n"
      ":f{n}_kept\r\n"
      "echo kept (already there): \"{p}\"\r\n"
      "set /a SORVALIN_FILES+=1\r\n"
      "goto f{n}_next\r\n"
      ":f{n}_folder\r\n"
      "echo NOT restored, a folder is in the way: \"{p}\"\r\n"
      "set SORVALIN_RC=1\r\n"
      "goto f{n}_next\r\n"
      ":f{n}_copy_folder\r\n"
      "echo NOT restored, a folder is in the way: \"{p}.sorvalin-restore\"\r\n"
      "set SORVALIN_RC=1\r\n"
      "goto f{n}_next\r\n"
      ":f{n}_copy_failed\r\n"
      "echo NOT restored, the copy failed: \"{p}\"\r\n"
      "goto f{n}_left\r\n"
      ":f{n}_ren_failed\r\n"
      "echo NOT restored, the rename failed: \"{p}\"\r\n"
      ":f{n}_left\r\n"
      "set SORVALIN_RC=1\r\n"
      "if exist \"{p}.sorvalin-restore\" echo left behind, not the DLL: "
      "\"{p}.sorvalin-restore\"\r\n"
      ":f{n}_next\r\n",
      {{"p", kSystem + written}, {"name", written}, {"n", std::to_string(n)}});
}

// The lines of restore.cmd for the key of entry n, its identifier as
// written in the batch file.
std::string KeyLines(const std::string& written, int n) {
  // reg import gives one answer for the whole file, so each key is asked for by itself. The number
  // counts the keys in keys.reg from 1, keys below others included; it is not the entry's place in
  // the setup file once a tree is saved.
  return Fill(
      "\"%SystemRoot%\\System32\\reg.exe\" query \"{p}\" >nul 2>nul\r\n"
      "if errorlevel 1 goto k{n}_failed\r\n"
      "echo restored: \"{p}\"\r\n"
      "set /a SORVALIN_KEYS+=1\r\n"
      "goto k{n}_next\r\n"
      ":k{n}_failed\r\n"
      "echo NOT restored: \"{p}\"\r\n"
      "set SORVALIN_RC=1\r\n"
      ":k{n}_next\r\n",
      {{"p", "HKLM\\" + kLayouts + written}, {"n", std::to_string(n)}});
}

test_double::Value Sz(const std::u16string& name, const std::u16string& text) {
  // Two zero bytes are added because Utf16 writes no terminator, and the registry holds a string
  // with its own: the text "A" becomes 41 00 00 00.
  return {name, os::kRegSz, Utf16(text) + std::string(2, '\0')};
}

class BackupTest : public ::testing::Test {
 protected:
  // Tests that run several cases call this again in their loop: without it, files, calls and
  // output of the last case would be counted in the next.
  void SetUp() override { ResetBackupState(); }
  void AddFile(const std::string& name, const std::string& content = "MZ layout") {
    test_double::machine().files[kSystem + name].content = content;
  }
  // An empty list of values still makes the key. Such a key has no "Layout File", so a run that
  // saves it ends in BACKUP_SAVED_WITH_WARNINGS and not in BACKUP_SAVED.
  void AddKey(const std::string& identifier, std::vector<test_double::Value> values = {}) {
    test_double::machine().keys[test_double::WideOf(kLayouts + identifier)].values =
        std::move(values);
  }
  // "(none)" tells a file that is not there from one that is empty. The path is built on kFolder,
  // so this finds nothing when the run used another folder, as with a changed clock or a folder
  // name already taken.
  std::string Saved(const std::string& name) {
    auto found = test_double::machine().files.find(kFolder + "\\" + name);
    return found == test_double::machine().files.end() ? "(none)" : found->second.content;
  }
  // The calls of service, each as its text.
  std::vector<std::string> Calls(const std::string& service) {
    std::vector<std::string> texts;
    for (const auto& call : test_double::machine().CallsOf(service)) texts.push_back(call.Text());
    return texts;
  }
  // The first arguments of the calls of service that start with prefix.
  std::vector<std::string> PathsUnder(const std::string& service, const std::string& prefix) {
    // The prefix sorts out calls of the same service for other places: GetPathKind is also asked
    // about SysWOW64, and those calls must not count when a test counts lookups in kSystem. The
    // calls looked at here need a first argument, since at(0) throws without one.
    std::vector<std::string> paths;
    for (const auto& call : test_double::machine().CallsOf(service)) {
      const std::string& path = call.arguments.at(0);
      if (path.compare(0, prefix.size(), prefix) == 0) paths.push_back(path);
    }
    return paths;
  }
};

TEST_F(BackupTest, SavesEachFileAndKeyAndWritesWhatPutsThemBack) {
  // Three entries take three ways: the first has both a file and a key, the second neither, the
  // third a file and no identifier at all. An empty value therefore gives no key line in the list.
  WriteSetupFile({{"kbda.dll", "d0010409, Meridale A"},
                  {"kbdb.dll", "d0020409, Meridale B"},
                  {"kbdc.dll", ""}});
  // The length 5 is given because the bytes hold a zero: without it the string would end after
  // "MZ", and a copy cut at the zero would pass.
  AddFile("kbda.dll", std::string("MZ\0\x01\xff", 5));
  AddFile("kbdc.dll", "MZ c");
  // The value says KBDA.DLL and the entry kbda.dll. The run still ends without a warning, so the
  // two names must be compared without regard to case.
  AddKey("d0010409", {Sz(u"Layout File", u"KBDA.DLL")});
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{"MakePrivateFolder(" + kFolder + ")",
                                      "MakePrivateFolder(" + kFolder + "\\files)"}),
            Calls("MakePrivateFolder"));
  EXPECT_EQ(std::string("MZ\0\x01\xff", 5), Saved("files\\kbda.dll"));
  EXPECT_EQ("MZ c", Saved("files\\kbdc.dll"));
  EXPECT_EQ("(none)", Saved("files\\kbdb.dll"));
  // The third entry keeps the number 3 though the second was not found. Files come first, then the
  // import, then the keys' checks, which need the import done before them.
  EXPECT_EQ(kRestoreHead + FileLines("kbda.dll", 1) + FileLines("kbdc.dll", 3) + kRestoreImport +
                KeyLines("d0010409", 1) + kRestoreTail,
            Saved("restore.cmd"));
  EXPECT_EQ(KeysFile(u"[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\keyboard "
                     u"layouts\\d0010409]\r\n"
                     u"\"Layout File\"=hex(1):4b,00,42,00,44,00,41,00,2e,00,44,00,4c,00,4c,00,00,"
                     u"00\r\n\r\n"),
            Saved("keys.reg"));
  const std::string list =
      kListHead + "file <C:\\WINDOWS\\system32\\kbda.dll>: saved as files\\kbda.dll\r\n" +
      "file <C:\\WINDOWS\\system32\\kbdb.dll>: not found\r\n" +
      "file <C:\\WINDOWS\\system32\\kbdc.dll>: saved as files\\kbdc.dll\r\n" + "key <" + kLayouts +
      "d0010409>: saved, 1 value\r\n" + "key <" + kLayouts + "d0020409>: not found\r\n" + kNoHive;
  EXPECT_EQ(list, Saved("list.txt"));
  std::string console = list;
  // Each CR is taken out and the search goes on at the LF left behind, which turns the expected
  // list into what the console shows.
  for (size_t at = 0; (at = console.find("\r\n", at)) != std::string::npos;) console.erase(at, 1);
  EXPECT_EQ(console + "Saved in " + kFolder + "\n" + kStatus0, test_double::machine().output);
  EXPECT_TRUE(Calls("RemoveFile").empty());
  EXPECT_TRUE(Calls("DeleteMachineKey").empty());
  EXPECT_TRUE(Calls("ShowMessageBox").empty());
}

// Each value as hex(type) of its exact bytes: strings with their
// terminators, odd lengths, any type number; only names are escaped.
TEST_F(BackupTest, KeysFileHoldsEachValueAsItsTypeAndBytes) {
  WriteSetupFile({{"kbda.dll", "d0010409"}});
  // The default value has an empty name and is written as "@". A DWORD is given as its four raw
  // bytes under hex(4), not as a number. The string of one single byte has no full terminator and
  // must come out as it is, without padding. The type number is written in hexadecimal, as
  // 12345678 shows.
  AddKey("d0010409",
         {{u"", os::kRegSz, Utf16(u"A") + std::string(2, '\0')},
          {u"Path", os::kRegExpandSz, Utf16(u"%S%") + std::string(2, '\0')},
          {u"List", os::kRegMultiSz, Utf16(u"a") + std::string(4, '\0')},
          {u"Id", os::kRegDword, std::string("\x01\x00\x00\xd5", 4)},
          {u"Odd", os::kRegBinary, std::string("\x00\xff\x7f", 3)},
          {u"Empty", os::kRegBinary, ""},
          {u"Type 0x12345678", 0x12345678ul, "z"},
          {u"Back\\slash \"quoted\"", os::kRegSz, std::string("\x00", 1)},
          {u"Caf\u00e9 \u041a\u0438\u0457\u0432 \U0001F600", os::kRegSz, std::string(2, '\0')},
          {u"Long", os::kRegBinary, std::string(30, '\x11')}});
  // No "Layout File" among them: saved, with a warning.
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, PerformBackup());
  // Rows are broken between bytes: "Long" takes 14 characters before its data, 21 bytes of three
  // characters bring it to 77 and the backslash to 78. One more byte would make 81. The other nine
  // bytes follow after two spaces of indent. An empty value keeps its type with nothing after the
  // colon.
  EXPECT_EQ(
      KeysFile(u"[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\keyboard layouts\\"
               u"d0010409]\r\n"
               u"@=hex(1):41,00,00,00\r\n"
               u"\"Path\"=hex(2):25,00,53,00,25,00,00,00\r\n"
               u"\"List\"=hex(7):61,00,00,00,00,00\r\n"
               u"\"Id\"=hex(4):01,00,00,d5\r\n"
               u"\"Odd\"=hex(3):00,ff,7f\r\n"
               u"\"Empty\"=hex(3):\r\n"
               u"\"Type 0x12345678\"=hex(12345678):7a\r\n"
               u"\"Back\\\\slash \\\"quoted\\\"\"=hex(1):00\r\n"
               u"\"Caf\u00e9 \u041a\u0438\u0457\u0432 \U0001F600\"=hex(1):00,00\r\n"
               u"\"Long\"=hex(3):11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,"
               u"\\\r\n  11,11,11,11,11,11,11,11,11\r\n"
               u"\r\n"),
      Saved("keys.reg"));
  EXPECT_NE(std::string::npos, Saved("list.txt").find("d0010409>: saved, 10 values\r\n"));
}

// Names that cmd would read as commands, variables or escapes, written so
// that each names its own file: every path quoted, "%" doubled, delayed
// expansion off (for "!"), the code page of the names set first.
TEST_F(BackupTest, RestoreFileCarriesHostileNamesAsThemselves) {
  // Just the names with "%" differ between the columns: in a batch file "%%" is read as one "%",
  // so "%%PATH%%.dll" names the file %PATH%.dll. The others need no escape because they stand
  // inside double quotes. The bytes E9, 80 and 9F are characters of code page 1252, which
  // restore.cmd sets before it uses them.
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"a&b.dll", "a&b.dll"},
      {"a^b.dll", "a^b.dll"},
      {"%PATH%.dll", "%%PATH%%.dll"},
      {"%~dp0.dll", "%%~dp0.dll"},
      {"!PATH!.dll", "!PATH!.dll"},
      {"it's.dll", "it's.dll"},
      {"a]b[.dll", "a]b[.dll"},
      {"(a) & exit.dll", "(a) & exit.dll"},
      {"caf\xE9 \x80\x9F.dll", "caf\xE9 \x80\x9F.dll"},
  };
  std::vector<std::pair<std::string, std::string>> entries;
  std::string lines;
  for (const auto& c : cases) {
    // Entries have no identifier, so no key is looked for and the import part stays out of the
    // expected restore.cmd.
    entries.push_back({c.name, ""});
    AddFile(c.name);
    lines += FileLines(c.written, static_cast<int>(entries.size()));
  }
  // This name has 204 characters. Its copy's path comes to 254 (43 for the folder, 7 for
  // "\files\"), and the temporary name restore.cmd uses in System32 to 241, so both stay under
  // Windows' limit of 260.
  const std::string longName = std::string(200, 'l') + ".dll";
  entries.push_back({longName, ""});
  AddFile(longName);
  lines += FileLines(longName, static_cast<int>(entries.size()));
  WriteSetupFile(entries);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ(kRestoreHead + lines + kRestoreTail, Saved("restore.cmd"));
  for (const auto& c : cases) EXPECT_EQ("MZ layout", Saved(std::string("files\\") + c.name));
}

// A key name is written between brackets as it stands, in UTF-16, and in
// restore.cmd inside double quotes with "%" doubled; a "]" could close it
// early in keys.reg, a '"' would end its quotes in restore.cmd: both are
// refused (below).
TEST_F(BackupTest, SavedFilesCarryHostileKeyNamesAsThemselves) {
  // A minus sign deletes a key in a .reg file when it follows the opening bracket directly; in
  // "-d0010409" it stands within the path and is a plain character. A further "[" is carried too,
  // since it is "]" that closes the name.
  const struct {
    const char* identifier;
    const char* written;
  } cases[] = {
      {"a&b|c^", "a&b|c^"},
      {"%PATH%", "%%PATH%%"},
      {"!x!", "!x!"},
      {"it's", "it's"},
      {"[x", "[x"},
      {"caf\xE9\x80", "caf\xE9\x80"},
      {"-d0010409", "-d0010409"},
      {"(a)&exit", "(a)&exit"},
      {"%~dp0", "%%~dp0"},
      {"a>b<c", "a>b<c"},
      {"x=y;z", "x=y;z"},
  };
  std::vector<std::pair<std::string, std::string>> entries;
  std::u16string body;
  std::string lines;
  for (const auto& c : cases) {
    // The identifier ends at the space, so " X" is not part of the key's name; no case may
    // therefore hold a space. The DLLs k0.dll and so on are not on the machine, which leaves the
    // keys as the one thing saved.
    entries.push_back(
        {"k" + std::to_string(entries.size()) + ".dll", std::string(c.identifier) + " X"});
    AddKey(c.identifier);
    // WideOf turns the bytes of the code page into UTF-16, so the byte 80 is expected in keys.reg
    // as the euro sign U+20AC, while restore.cmd below holds the byte itself.
    body += u"[HKEY_LOCAL_MACHINE\\" + test_double::WideOf(kLayouts + c.identifier) + u"]\r\n\r\n";
    lines += KeyLines(c.written, static_cast<int>(entries.size()));
  }
  WriteSetupFile(entries);
  // Keys with no "Layout File": saved, each with a warning.
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, PerformBackup());
  EXPECT_EQ(KeysFile(body), Saved("keys.reg"));
  EXPECT_EQ(kRestoreHead + kRestoreImport + lines + kRestoreTail, Saved("restore.cmd"));
}

// What the saved files cannot carry faithfully is refused: a line in the
// list, status 2, nothing opened, no line in restore.cmd or keys.reg.
TEST_F(BackupTest, NamesTheSavedFilesCannotCarryAreRefused) {
  // The bytes 81 and 9D stand for no character in code page 1252; 7F and 01 are control
  // characters. A case with an empty value tries a file name, the others a key name with a plainly
  // named file beside it.
  const struct {
    std::string name;
    std::string value;
    const char* line;
  } cases[] = {
      {"a\x7f.dll", "",
       "file <C:\\WINDOWS\\system32\\a\x7f.dll>: NOT SAVED: its name holds a character restore.cmd "
       "cannot carry"},
      {"a\x81.dll", "",
       "file <C:\\WINDOWS\\system32\\a\x81.dll>: NOT SAVED: its name holds a character restore.cmd "
       "cannot carry"},
      {"k1.dll", "d001]0409",
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d001]0409>: NOT SAVED: its name "
       "holds a character keys.reg or restore.cmd cannot carry"},
      {"k2.dll", "d001\x01",
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d001\x01>: NOT SAVED: its name "
       "holds a character keys.reg or restore.cmd cannot carry"},
      {"k4.dll", "d001\"0409",
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d001\"0409>: NOT SAVED: its "
       "name "
       "holds a character keys.reg or restore.cmd cannot carry"},
      {"k5.dll", "\"q\"=x",
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\\"q\"=x>: NOT SAVED: its name "
       "holds a character keys.reg or restore.cmd cannot carry"},
      {"k3.dll", "d001\x9d",
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d001\x9d>: NOT SAVED: its name "
       "holds a character keys.reg or restore.cmd cannot carry"},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile({{c.name, c.value}});
    AddFile(c.name);
    AddKey(c.value);
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.name;
    EXPECT_NE(std::string::npos, Saved("list.txt").find(std::string(c.line) + "\r\n")) << c.name;
    EXPECT_NE(std::string::npos, Saved("list.txt").find(kNotAllSaved)) << c.name;
    // In a file case nothing is copied, in a key case the entry's own DLL still is: the one copy
    // shows that a refused key does not take the file down with it.
    const bool file = c.value.empty();
    EXPECT_EQ(file ? 0u : 1u, Calls("CopyFileNew").size()) << c.name;
    EXPECT_TRUE(PathsUnder("OpenMachineKeyToRead", kLayouts).empty()) << c.name;
    // A refused name does not count as a failed copy, so restore.cmd and keys.reg still take their
    // final names although the status is 2. With no key saved, the import part is left out.
    EXPECT_EQ(kRestoreHead + (file ? "" : FileLines(c.name, 1)) + kRestoreTail,
              Saved("restore.cmd"))
        << c.name;
    EXPECT_EQ(KeysFile(u""), Saved("keys.reg")) << c.name;
  }
}

// A device name is never opened: a copy would read the device.
TEST_F(BackupTest, DeviceNamesAreRefusedNeverOpened) {
  // The part before the first dot decides, with spaces at its end dropped: "aux .dll" and
  // "nul.a.b" are devices, "nula.dll" is not. After COM or LPT stands exactly one digit, and the
  // superscript digits one, two and three (B9, B2, B3) count as digits; COM10, LPT and COMA are
  // ordinary names.
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},         {"nul.dll", true},     {"NUL", true},          {"Com1.dll", true},
      {"lpt9", true},        {"COM\xB9.dll", true}, {"conin$", true},       {"CONOUT$.dll", true},
      {"aux .dll", true},    {"prn.", true},        {"nul.a.b", true},      {"clock$", true},
      {"COM0.dll", true},    {"lpt0", true},        {"LPT\xB2.dll", true},  {"com\xB3", true},
      {"lpt\xB9.x", true},   {"COM10.dll", false},  {"CONSOLE.dll", false}, {"nula.dll", false},
      {"kbdcon.dll", false}, {"LPT.dll", false},    {"xnul", false},        {"COMA", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.device, IsDeviceName(c.name)) << c.name;
    SetUp();
    WriteSetupFile({{c.name, ""}});
    AddFile(c.name);
    EXPECT_EQ(c.device ? BACKUP_NOT_ALL_SAVED : BACKUP_SAVED, PerformBackup()) << c.name;
    // No lookup is allowed for a device name, not just no copy. PathsUnder with kSystem leaves out
    // the lookups in SysWOW64, so an ordinary name counts exactly one.
    EXPECT_EQ(c.device ? 0u : 1u, PathsUnder("GetPathKind", kSystem).size()) << c.name;
    EXPECT_EQ(c.device ? 0u : 1u, Calls("CopyFileNew").size()) << c.name;
    if (c.device) {
      EXPECT_NE(std::string::npos, Saved("list.txt")
                                       .find("file <" + kSystem + c.name +
                                             ">: NOT SAVED: a device name, never opened\r\n"))
          << c.name;
    }
  }
}

// Names Windows takes for one file are saved once; so are names of one key.
TEST_F(BackupTest, NamesOfOneFileOrKeyAreSavedOnce) {
  // Case is compared by the characters of code page 1252: E9 and C9 are one letter, as are 9A and
  // 8A, 9C and 8C, 9E and 8E, FF and 9F. Dots and spaces at the end are dropped, as Windows drops
  // them. B5 and DF have no capital in that code page, so they match nothing but themselves.
  WriteSetupFile({{"kbd\xE9.dll", "d001\xE9, A"},
                  {"KBD\xC9.DLL", "D001\xC9, B"},
                  {"kbd\xE9.dll. .", "d002"},
                  {"\x9a\x9c\x9e\xff.dll", "d003"},
                  {"\x8a\x8c\x8e\x9f.dll", "d003"},
                  {"\xb5.dll", "d004"},
                  {"\xdf.dll", "d004x"}});
  AddFile("kbd\xE9.dll");
  AddFile("\x9a\x9c\x9e\xff.dll");
  AddFile("\xb5.dll");
  AddFile("\xdf.dll");
  // The entries name five different keys: d001 with its accented letter, d002, d003, d004 and
  // d004x. Each is looked for once, and the two added here are opened twice more, which gives the
  // 9 opens expected below (5 + 2 + 2).
  AddKey("d001\xE9", {Sz(u"Layout File", u"kbd\u00e9.dll")});
  AddKey("d003", {Sz(u"Layout File", u"\u0161\u0153\u017e\u00ff.dll")});
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{
                "CopyFileNew(" + kSystem + "kbd\xE9.dll," + kFolder + "\\files\\kbd\xE9.dll)",
                "CopyFileNew(" + kSystem + "\x9a\x9c\x9e\xff.dll," + kFolder +
                    "\\files\\\x9a\x9c\x9e\xff.dll)",
                "CopyFileNew(" + kSystem + "\xb5.dll," + kFolder + "\\files\\\xb5.dll)",
                "CopyFileNew(" + kSystem + "\xdf.dll," + kFolder + "\\files\\\xdf.dll)"}),
            Calls("CopyFileNew"));
  // Each key is looked for once; the two that are there are opened again to be
  // saved, and once more to be checked.
  EXPECT_EQ(9u, PathsUnder("OpenMachineKeyToRead", kLayouts).size());
  // A repeated name gets its own line that points to the first spelling, so no entry of the setup
  // file vanishes from the list.
  const std::string list = Saved("list.txt");
  for (const std::string& line :
       {"file <" + kSystem + "KBD\xC9.DLL>: the same file as <" + kSystem +
            "kbd\xE9.dll>, handled on its line",
        "file <" + kSystem + "kbd\xE9.dll. .>: the same file as <" + kSystem +
            "kbd\xE9.dll>, handled on its line",
        "file <" + kSystem + "\x8a\x8c\x8e\x9f.dll>: the same file as <" + kSystem +
            "\x9a\x9c\x9e\xff.dll>, handled on its line",
        "key <" + kLayouts + "D001\xC9>: the same key as <" + kLayouts +
            "d001\xE9>, handled on its line",
        "key <" + kLayouts + "d003>: the same key as <" + kLayouts + "d003>, handled on its line",
        "key <" + kLayouts + "d004>: not found"}) {
    EXPECT_NE(std::string::npos, list.find(line + "\r\n")) << line;
  }
}

// The list holds what sorvalin.exe acts on and nothing more: a name that is
// not plain, a path that does not fit, an identifier that may be cut or holds
// a backslash are left alone, as sorvalin.exe leaves them, and never opened.
TEST_F(BackupTest, WhatSorvalinLeavesAloneIsNeverOpened) {
  // The name is 243 characters (3 + 236 + 4); behind the 20 of kSystem its path has 263, past
  // Windows' limit of 260. The identifier of 79 characters on the second entry is left alone for
  // another reason: it may have been cut when it was read.
  const std::string long243 = "kbd" + std::string(236, 'l') + ".dll";
  WriteSetupFile({{"sub\\a.dll", "d001\\sub, Back"},
                  {"a/b.dll", "d0" + std::string(77, 'f')},
                  {"c:d.dll", "d00c0409"},
                  {"..", ""},
                  {long243, ""}});
  // The entry's file name is left alone for its colon, yet its key is saved: file and key of one
  // entry are judged apart. The key has no "Layout File", hence the status with warnings.
  AddKey("d00c0409");
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, PerformBackup());
  EXPECT_TRUE(PathsUnder("GetPathKind", kSystem).empty());
  EXPECT_TRUE(Calls("CopyFileNew").empty());
  // Looked for, saved, checked.
  EXPECT_EQ((std::vector<std::string>{kLayouts + "d00c0409", kLayouts + "d00c0409",
                                      kLayouts + "d00c0409"}),
            PathsUnder("OpenMachineKeyToRead", kLayouts));
  const std::string leftFile = ">: not saved, sorvalin.exe does not delete it (";
  const std::string leftKey = ">: not saved, sorvalin.exe does not delete it (the identifier ";
  // When a check warns, the "Every check passed" line is missing, so the expected text builds the
  // checks from kChecksHead and the warning. kChecksPassed is then cut off the front of kNoHive to
  // leave the users' part alone.
  EXPECT_EQ(
      kListHead + "file <" + kSystem + "sub\\a.dll" + leftFile + "not a plain file name)\r\n" +
          "file <" + kSystem + "a/b.dll" + leftFile + "not a plain file name)\r\n" + "file <" +
          kSystem + "c:d.dll" + leftFile + "not a plain file name)\r\n" + "file <" + kSystem +
          ".." + leftFile + "not a plain file name)\r\n" + "file <" + kSystem + long243 + leftFile +
          "its path does not fit)\r\n" + "key <" + kLayouts + "d001\\sub" + leftKey +
          "holds a backslash)\r\n" + "key <" + kLayouts + "d0" + std::string(77, 'f') + leftKey +
          "may be cut)\r\n" + "key <" + kLayouts + "d00c0409>: saved, 0 values\r\n" + kChecksHead +
          "WARNING: key <" + kLayouts +
          "d00c0409> has no \"Layout File\", though its line of Tembrisk.inf names c:d.dll.\r\n" +
          kNoHive.substr(kChecksPassed.size()),
      Saved("list.txt"));
}

TEST_F(BackupTest, WithoutASystemDirectoryNoFileIsOpened) {
  WriteSetupFile({{"kbda.dll", "d0010409"}});
  AddKey("d0010409", {Sz(u"Layout File", u"kbda.dll")});
  // Without the system directory no full path can be made, so the file's line shows the bare name
  // and counts as left alone, not as a failure. The key does not depend on it and is saved, and
  // the status stays BACKUP_SAVED.
  test_double::Fail(test_double::Service::kGetSystemDirectoryPath, os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_TRUE(Calls("GetPathKind").empty());
  EXPECT_EQ(kListHead +
                "file <kbda.dll>: not saved, sorvalin.exe does not delete it (no system "
                "directory)\r\n" +
                "key <" + kLayouts + "d0010409>: saved, 1 value\r\n" + kNoHive,
            Saved("list.txt"));
}

// Status 1 writes nothing at all.
TEST_F(BackupTest, NoFileNamesWritesNothing) {
  // A setup file that is not there and one without entries must end alike: the first pass leaves
  // the machine without a profile, the second gives it an empty one.
  for (bool hasFile : {false, true}) {
    SetUp();
    if (hasFile) WriteSetupFile({});
    EXPECT_EQ(BACKUP_NO_FILE_NAMES, PerformBackup());
    EXPECT_EQ("Can't get Keyboard file names from Tembrisk.inf: nothing was saved\n",
              test_double::machine().output);
    EXPECT_TRUE(Calls("MakePrivateFolder").empty());
    EXPECT_TRUE(Calls("CreateNewFile").empty());
    EXPECT_TRUE(test_double::machine().Paths(true).empty());
  }
}

// Something found that cannot be saved gives status 2, says what, and the
// folder stays as it stands with everything else saved; after a failed copy
// keys.reg keeps its ".incomplete" name.
TEST_F(BackupTest, WhatCannotBeSavedIsNamedWithStatusTwo) {
  // Each fault is a plain function pointer, so its lambda can capture nothing: it reaches the
  // machine through test_double::machine() and uses constants of this file. The last column tells
  // under which name keys.reg is left: a failed copy holds it at ".incomplete", a key that cannot
  // be saved does not.
  const struct {
    const char* what;
    void (*fault)();
    const char* line;
    const char* keysFile;
  } cases[] = {
      {"copy fails",
       [] {
         test_double::Fail(test_double::Service::kCopyFileNew, kSystem + "kbda.dll",
                           os::kErrorSharingViolation);
       },
       "file <C:\\WINDOWS\\system32\\kbda.dll>: NOT SAVED: error 32", "keys.reg.incomplete"},
      {"key cannot be opened",
       [] {
         test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409")];
         test_double::Fail(test_double::Service::kOpenKey,
                           test_double::WideOf(kLayouts + "d0010409"), os::kErrorAccessDenied);
       },
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d0010409>: NOT SAVED: error 5",
       "keys.reg"},
      {"value name with a line break",
       [] {
         // push_back adds to the values the loop has set, so the fault must run after AddKey,
         // which replaces the whole list.
         test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409")].values.push_back(
             Sz(u"a\r\nb", u"x"));
       },
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d0010409>: NOT SAVED: a value "
       "name holds a control character",
       "keys.reg"},
      {"value too large",
       [] {
         // One byte past the largest data that is saved, 65536.
         test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409")].values.push_back(
             {u"big", os::kRegBinary, std::string(65537, 'b')});
       },
       "key <System\\CurrentControlSet\\control\\keyboard layouts\\d0010409>: NOT SAVED: a value "
       "too large to read",
       "keys.reg"},
      {"attributes cannot be read, copy fails",
       [] {
         // Unreadable attributes do not prove the file missing, so the copy is still tried. It
         // takes the second fault, on the copy, to leave this file unsaved.
         test_double::Fail(test_double::Service::kGetPathKind, kSystem + "kbda.dll",
                           os::kErrorAccessDenied);
         test_double::Fail(test_double::Service::kCopyFileNew, kSystem + "kbda.dll",
                           os::kErrorAccessDenied);
       },
       "file <C:\\WINDOWS\\system32\\kbda.dll>: NOT SAVED: error 5", "keys.reg.incomplete"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The second entry has no fault in any case: it shows that one failure does not stop the rest
    // from being saved.
    WriteSetupFile({{"kbda.dll", "d0010409, A"}, {"kbdb.dll", "d0020409, B"}});
    AddFile("kbda.dll");
    AddFile("kbdb.dll");
    AddKey("d0010409", {Sz(u"Layout File", u"A")});
    AddKey("d0020409", {Sz(u"Layout File", u"B")});
    c.fault();
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.what;
    const std::string list = Saved("list.txt");
    EXPECT_NE(std::string::npos, list.find(std::string(c.line) + "\r\n")) << c.what << list;
    EXPECT_NE(std::string::npos, list.find(kNotAllSaved)) << c.what;
    EXPECT_NE(std::string::npos, test_double::machine().output.find(std::string(c.line) + "\n"));
    EXPECT_EQ("MZ layout", Saved("files\\kbdb.dll")) << c.what;
    EXPECT_NE(std::string::npos, Saved(c.keysFile).find(Utf16(u"d0020409]\r\n"))) << c.what;
    EXPECT_EQ(kStatus2, test_double::machine().output.substr(test_double::machine().output.size() -
                                                             kStatus2.size()))
        << c.what;
  }
}

// A folder of the name is never written into: the next free name is taken.
TEST_F(BackupTest, AFolderThatExistsIsNeverWrittenInto) {
  WriteSetupFile({{"kbda.dll", ""}});
  AddFile("kbda.dll");
  // Taken names are tried in turn: the plain one, then -2, -3 and so on. There is no -1 in the
  // series, and a file of the name blocks it just as a folder does.
  test_double::machine().AddFolder(kFolder);
  test_double::machine().AddFolder(kFolder + "-2");
  test_double::machine().files[kFolder + "-3"].content = "a file of that name";
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{
                "MakePrivateFolder(" + kFolder + ")", "MakePrivateFolder(" + kFolder + "-2)",
                "MakePrivateFolder(" + kFolder + "-3)", "MakePrivateFolder(" + kFolder + "-4)",
                "MakePrivateFolder(" + kFolder + "-4\\files)"}),
            Calls("MakePrivateFolder"));
  for (const std::string& call : Calls("CreateNewFile")) {
    EXPECT_EQ(0u, call.find("CreateNewFile(" + kFolder + "-4\\")) << call;
  }
  EXPECT_NE(std::string::npos, test_double::machine().output.find("Saved in " + kFolder + "-4\n"));
}

// Older backups are named there too: they are all there is.
TEST_F(BackupTest, NoNewFolderMeansNothingIsSaved) {
  WriteSetupFile({{"kbda.dll", ""}});
  AddFile("kbda.dll");
  // Access denied is not the same as a name already taken: no "-2" is tried, and the run ends with
  // the error's number. The notice of older backups comes before the folder is made, so it must
  // still appear.
  test_double::Fail(test_double::Service::kMakePrivateFolder, kFolder, os::kErrorAccessDenied);
  test_double::machine().AddFolder("C:\\Sorvalin\\sorvalin-backup-1");
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  EXPECT_EQ(
      "Older backups stand beside sorvalin-backup.exe. A newer backup never replaces an older "
      "one: the one made before sorvalin.exe ran holds its undo, and must be kept.\n"
      "older backup <C:\\Sorvalin\\sorvalin-backup-1>\n"
      "Could not make a new folder beside sorvalin-backup.exe (error 5): nothing was saved\n",
      test_double::machine().output);
  EXPECT_TRUE(Calls("CopyFileNew").empty());
  EXPECT_TRUE(Calls("CreateNewFile").empty());
}

// A path of the backup that does not fit is reported with the one code for
// it, ERROR_FILENAME_EXCED_RANGE: the new folder and the older backups' search
// beside a folder of 247 characters, its folder of copies beside one of 225,
// a file of the backup beside one of 215.
TEST_F(BackupTest, APathOfTheBackupThatDoesNotFitIsError206) {
  // The limit is 260 characters with the terminator. The folder's own name has 31, so a directory
  // of 247 gives 278, and the search pattern (17) 264. With 225 the folder fits at 256, but
  // "\files" makes 262. With 215 both fit, at 246 and 252, and "\keys.reg.incomplete" makes 266.
  // The setup file still fits beside 247, at 259.
  const struct {
    size_t directoryLength;
    std::vector<std::string> lines;
  } cases[] = {
      {247,
       {"Could not look for older backups beside sorvalin-backup.exe (error 206): keep every "
        "sorvalin-backup-* folder made before sorvalin.exe ran.\n",
        "Could not make a new folder beside sorvalin-backup.exe (error 206): nothing was "
        "saved\n"}},
      {225,
       {"Could not make a new folder beside sorvalin-backup.exe (error 206): nothing was "
        "saved\n"}},
      {215, {"keys.reg>: NOT SAVED: error 206 while writing keys.reg.incomplete\n"}},
  };
  for (const auto& c : cases) {
    SetUp();
    // The 4 taken off are "C:\" and the closing backslash, so directory has exactly the length
    // named in the case.
    const std::string directory = "C:\\" + std::string(c.directoryLength - 4, 'd') + "\\";
    test_double::machine().programFileName = directory + "s.exe";
    test_double::ProfileFile setup;
    setup.entries = {{"kbda.dll", ""}};
    test_double::machine().profiles[directory + "Tembrisk.inf"] = setup;
    AddFile("kbda.dll");
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::string::npos, test_double::machine().output.find(line))
          << line << "\n"
          << test_double::machine().output;
    }
  }
}

// Nothing there to save: no folder, no file, one line, status 3. Anything
// that is there, or may be, makes the backup.
TEST_F(BackupTest, NothingFoundMakesNoFolderAndExitsThree) {
  // The question is whether anything might be there. Names no file can have, names left alone and
  // a folder in the DLL's place count as nothing; a failed lookup, a device name or a name
  // restore.cmd cannot carry may hide something, so they make the backup even though nothing gets
  // saved.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    void (*machine)();
    int status;
  } cases[] = {
      {"not found", {{"kbda.dll", "d0010409, A"}, {"kbdb.dll", ""}}, [] {}, BACKUP_NOTHING_FOUND},
      {"no file can have the name",
       {{"kbd|a.dll", ""}, {"kbd\x01.dll", ""}},
       [] {},
       BACKUP_NOTHING_FOUND},
      {"left alone",
       {{"sub\\a.dll", "d001\\x"}, {"..", "d0" + std::string(77, 'f')}},
       [] {},
       BACKUP_NOTHING_FOUND},
      {"a folder of the name",
       {{"kbda.dll", ""}},
       [] { test_double::machine().AddFolder(kSystem + "kbda.dll"); },
       BACKUP_NOTHING_FOUND},
      {"names of one file, none there",
       {{"kbda.dll", "d001"}, {"KBDA.DLL", "D001"}},
       [] {},
       BACKUP_NOTHING_FOUND},
      {"a file",
       {{"kbda.dll", "d0010409"}},
       [] { test_double::machine().files[kSystem + "kbda.dll"]; },
       BACKUP_SAVED},
      {"a key",
       {{"kbda.dll", "d0010409"}},
       [] {
         test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409")].values = {
             Sz(u"Layout File", u"kbda.dll")};
       },
       BACKUP_SAVED},
      {"a 32-bit copy alone",
       {{"kbda.dll", "d0010409"}},
       [] { test_double::machine().files["C:\\WINDOWS\\SysWOW64\\kbda.dll"]; },
       BACKUP_SAVED_WITH_WARNINGS},
      {"a key that cannot be opened",
       {{"kbda.dll", "d0010409"}},
       [] {
         test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409")];
         test_double::Fail(test_double::Service::kOpenKey,
                           test_double::WideOf(kLayouts + "d0010409"), os::kErrorAccessDenied);
       },
       BACKUP_NOT_ALL_SAVED},
      {"attributes that cannot be read",
       {{"kbda.dll", ""}},
       [] {
         // No file is added here, so the copy that follows the failed lookup fails as well, and
         // the run ends with status 2 and not with nothing found.
         test_double::Fail(test_double::Service::kGetPathKind, kSystem + "kbda.dll",
                           os::kErrorAccessDenied);
       },
       BACKUP_NOT_ALL_SAVED},
      {"a device name", {{"nul.dll", ""}}, [] {}, BACKUP_NOT_ALL_SAVED},
      {"a name restore.cmd cannot carry", {{"a\x7f.dll", ""}}, [] {}, BACKUP_NOT_ALL_SAVED},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile(c.entries);
    c.machine();
    EXPECT_EQ(c.status, PerformBackup()) << c.what;
    if (c.status == BACKUP_NOTHING_FOUND) {
      const std::string& output = test_double::machine().output;
      EXPECT_EQ(0u, output.find("\nChecks before sorvalin.exe runs:\nEvery check passed.\n\nUsers "
                                "whose language list"))
          << c.what;
      // Taking everything from "Nothing that" to the end also shows that no status line follows.
      // If the text is missing, find gives npos and substr throws, which fails the test.
      EXPECT_EQ(kNothingFound, output.substr(output.find("Nothing that"))) << c.what;
      EXPECT_TRUE(Calls("MakePrivateFolder").empty()) << c.what;
      EXPECT_TRUE(Calls("CreateNewFile").empty()) << c.what;
      EXPECT_TRUE(Calls("CopyFileNew").empty()) << c.what;
    } else {
      EXPECT_EQ(1u, test_double::machine().Paths(true).count(kFolder)) << c.what;
      EXPECT_NE("(none)", Saved("list.txt")) << c.what;
    }
  }
}

// The sorvalin-backup-* folders beside the program, newest first, on
// the console and in list.txt; with status 3 on the console alone. Other
// folders, files and folders elsewhere are not named.
TEST_F(BackupTest, OlderBackupsBesideItAreNamed) {
  const std::string note =
      "Older backups stand beside sorvalin-backup.exe. A newer backup never replaces an older "
      "one: the one made before sorvalin.exe ran holds its undo, and must be kept.\n";
  // The folder with "-2" was made after the plain one of the same second, so it stands first. The
  // name in capitals belongs too, since file names on Windows match without regard to case.
  const std::string older =
      "older backup <C:\\Sorvalin\\sorvalin-backup-20261222-101010-2>\n"
      "older backup <C:\\Sorvalin\\sorvalin-backup-20261222-101010>\n"
      "older backup <C:\\Sorvalin\\SORVALIN-BACKUP-20261201-000000>\n";
  for (bool found : {false, true}) {
    SetUp();
    WriteSetupFile({{"kbda.dll", ""}});
    if (found) AddFile("kbda.dll");
    for (const char* folder :
         {"C:\\Sorvalin\\sorvalin-backup-20261222-101010-2", "C:\\Sorvalin\\other",
          "C:\\Sorvalin\\sorvalin-backup-20261222-101010", "C:\\Sorvalin\\sub\\sorvalin-backup-1",
          "C:\\Sorvalin\\SORVALIN-BACKUP-20261201-000000", "C:\\sorvalin-backup-1"}) {
      test_double::machine().AddFolder(folder);
    }
    // Two things fit the search and must still stay out of the list: a file of a fitting name, and
    // a folder that the pattern matches though its listed name does not fit, as SORVAL~1 is made
    // to do here.
    test_double::machine().files["C:\\Sorvalin\\sorvalin-backup-file"];
    test_double::machine().AddFolder("C:\\Sorvalin\\SORVAL~1");
    test_double::machine().files["C:\\Sorvalin\\SORVAL~1"].matchesEveryPattern = true;
    EXPECT_EQ(found ? BACKUP_SAVED : BACKUP_NOTHING_FOUND, PerformBackup());
    EXPECT_EQ((std::vector<std::string>{"ForEachFolder(C:\\Sorvalin\\sorvalin-backup-*)"}),
              Calls("ForEachFolder"));
    const std::string& output = test_double::machine().output;
    if (!found) {
      EXPECT_EQ(note + older + kNoLayoutKeyShown + kNothingFound, output);
      continue;
    }
    EXPECT_NE(std::string::npos,
              output.find(note + older + kNoLayoutKeyShown + "Saved in " + kFolder + "\n"));
    std::string inList = note + older;
    // Each LF gets a CR before it; the step of two goes past the pair, since a step of one would
    // find the same LF again and never end.
    for (size_t at = 0; (at = inList.find('\n', at)) != std::string::npos; at += 2) {
      inList.insert(at, "\r");
    }
    EXPECT_EQ(kListHead + "file <" + kSystem + "kbda.dll>: saved as files\\kbda.dll\r\n" + inList +
                  kNoLayoutKey,
              Saved("list.txt"));
  }
}

// Of 24 older backups and a few whose names say no date, the newest 20 are
// named, newest first by the date and time in their names, then the number
// after them; the others are counted. So it is in whichever order the
// folder lists them.
TEST_F(BackupTest, TheNewestOlderBackupsAreNamedNewestFirst) {
  // Eight days with three folders each make 24, and the four odd names bring it to 28. With 20
  // named, 8 are left to be counted: three of day 1, the plain midnight folder of day 2, and the
  // four odd ones.
  std::vector<std::string> dated;
  for (int day = 1; day <= 8; ++day) {
    for (const char* rest : {"-235959", "-000000", "-000000-2"}) {
      dated.push_back("sorvalin-backup-202612" + std::string(day < 10 ? "0" : "") +
                      std::to_string(day) + rest);
    }
  }
  // These look newer than all the dated ones, but none has the full form of eight digits, a hyphen
  // and six digits, with at most a number after it. They must rank behind the dated names and not
  // push one of them out.
  const std::vector<std::string> odd = {"sorvalin-backup-copy", "sorvalin-backup-20261209",
                                        "sorvalin-backup-20261209-1200-2",
                                        "sorvalin-backup-20261209-120000-x"};
  for (bool inNameOrder : {false, true}) {
    SetUp();
    WriteSetupFile({{"kbda.dll", ""}});
    test_double::machine().foldersInNameOrder = inNameOrder;
    for (const auto& name : dated) test_double::machine().AddFolder("C:\\Sorvalin\\" + name);
    for (const auto& name : odd) test_double::machine().AddFolder("C:\\Sorvalin\\" + name);
    EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
    std::string named;
    for (int day = 8; day >= 2; --day) {
      for (const char* rest : {"-235959", "-000000-2", "-000000"}) {
        // Leaving out this one makes 20: seven days with three names each are 21.
        if (day == 2 && std::string(rest) == "-000000") continue;
        named += "older backup <C:\\Sorvalin\\sorvalin-backup-2026120" + std::to_string(day) +
                 rest + ">\n";
      }
    }
    EXPECT_NE(std::string::npos,
              test_double::machine().output.find("must be kept.\n" + named +
                                                 "and 8 more older backups, not named here\n"))
        << inNameOrder << test_double::machine().output;
  }
}

TEST_F(BackupTest, ManyOlderBackupsOrAListThatFailsAreSaidSo) {
  for (bool inNameOrder : {false, true}) {
    SetUp();
    WriteSetupFile({{"kbda.dll", ""}});
    test_double::machine().foldersInNameOrder = inNameOrder;
    // The numbers 34 down to 10 make 25 folders, none with a date in its name. Such names go in
    // rising order, so 10 to 29 are named and the five from 30 on are counted. Adding them
    // backwards keeps the order of making from giving the expected order by itself.
    for (int n = 34; n >= 10; --n) {
      test_double::machine().AddFolder("C:\\Sorvalin\\sorvalin-backup-" + std::to_string(n));
    }
    EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
    std::string named;
    for (int n = 10; n <= 29; ++n) {
      named += "older backup <C:\\Sorvalin\\sorvalin-backup-" + std::to_string(n) + ">\n";
    }
    EXPECT_NE(std::string::npos, test_double::machine().output.find(
                                     named + "and 5 more older backups, not named here\n" +
                                     kNoLayoutKeyShown + kNothingFound))
        << inNameOrder;
  }
  SetUp();
  WriteSetupFile({{"kbda.dll", ""}});
  // A search that fails does not change the status, since it says nothing about the files and keys
  // to save; in place of names, the user is told what to keep.
  test_double::Fail(test_double::Service::kForEachFolder, os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
  EXPECT_EQ(
      "Could not look for older backups beside sorvalin-backup.exe (error 5): keep every "
      "sorvalin-backup-* folder made before sorvalin.exe ran.\n" +
          kNoLayoutKeyShown + kNothingFound,
      test_double::machine().output);
}

// keys.reg and restore.cmd are written under ".incomplete" names and
// flushed; keys.reg takes its name first, restore.cmd last, after every
// copy was made and flushed, each in turn, and every file of the backup was
// written. restore.cmd's checks are
// read back from keys.reg as it was written.
TEST_F(BackupTest, FilesTakeTheirNamesLastKeysFirst) {
  WriteSetupFile({{"kbda.dll", "d0010409"}, {"kbdb.dll", ""}});
  AddFile("kbda.dll");
  AddFile("kbdb.dll");
  AddKey("d0010409", {Sz(u"Layout File", u"kbda.dll")});
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  std::vector<std::string> steps;
  // The calls are filtered by service but left in the order they were made, which is what is
  // compared. WriteToFile is left out of the steps, so the way a text is split into writes does
  // not matter here.
  for (const test_double::Call& call : test_double::machine().calls) {
    for (const char* step : {"CopyFileNew", "OpenFileToFlush", "CreateNewFile", "FlushFile",
                             "CloseFile", "RenameNew", "OpenFileToRead"}) {
      if (call.service == step) steps.push_back(call.Text());
    }
  }
  const std::string f = kFolder + "\\";
  // list.txt is made and flushed before the renames, and flushed and closed after them: it stays
  // open across them, and a full list is already on disk when they begin. restore.cmd is made
  // before keys.reg.incomplete is opened to be read, since its checks come from there. Its own
  // rename stands last, so a restore.cmd under that name has its keys.reg beside it.
  EXPECT_EQ(
      (std::vector<std::string>{"CopyFileNew(" + kSystem + "kbda.dll," + f + "files\\kbda.dll)",
                                "OpenFileToFlush(" + f + "files\\kbda.dll)",
                                "FlushFile(" + f + "files\\kbda.dll)",
                                "CloseFile",
                                "CopyFileNew(" + kSystem + "kbdb.dll," + f + "files\\kbdb.dll)",
                                "OpenFileToFlush(" + f + "files\\kbdb.dll)",
                                "FlushFile(" + f + "files\\kbdb.dll)",
                                "CloseFile",
                                "CreateNewFile(" + f + "keys.reg.incomplete)",
                                "FlushFile(" + f + "keys.reg.incomplete)",
                                "CloseFile",
                                "CreateNewFile(" + f + "restore.cmd.incomplete)",
                                "OpenFileToRead(" + f + "keys.reg.incomplete)",
                                "CloseFile",
                                "FlushFile(" + f + "restore.cmd.incomplete)",
                                "CloseFile",
                                "CreateNewFile(" + f + "list.txt)",
                                "FlushFile(" + f + "list.txt)",
                                "RenameNew(" + f + "keys.reg.incomplete," + f + "keys.reg)",
                                "RenameNew(" + f + "restore.cmd.incomplete," + f + "restore.cmd)",
                                "FlushFile(" + f + "list.txt)",
                                "CloseFile"}),
      steps);
  EXPECT_EQ("(none)", Saved("keys.reg.incomplete"));
  EXPECT_EQ("(none)", Saved("restore.cmd.incomplete"));
}

// After any failure to copy, write, flush or rename: NOT SAVED for that
// file, no restore.cmd and no keys.reg (only what says ".incomplete"), no
// "Saved in" line, status 2.
TEST_F(BackupTest, AFailedWriteLeavesNothingThatLooksComplete) {
  const std::string f = kFolder + "\\";
  const struct {
    const char* what;
    void (*fault)();
    std::string line;
  } cases[] = {
      {"a copy",
       [] {
         test_double::Fail(test_double::Service::kCopyFileNew, kSystem + "kbda.dll",
                           os::kErrorDiskFull);
       },
       "file <" + kSystem + "kbda.dll>: NOT SAVED: error 112"},
      {"a copy flushed",
       [] {
         // The copy was made, but one that cannot be flushed is not known to be on disk, so it
         // counts as not saved and holds back the final names like a copy that failed.
         test_double::Fail(test_double::Service::kFlushFile, kFolder + "\\files\\kbda.dll",
                           os::kErrorIoDevice);
       },
       "file <" + kSystem + "kbda.dll>: NOT SAVED: error 1117"},
      {"a copy opened to be flushed",
       [] {
         test_double::Fail(test_double::Service::kOpenFileToFlush, kFolder + "\\files\\kbda.dll",
                           os::kErrorAccessDenied);
       },
       "file <" + kSystem + "kbda.dll>: NOT SAVED: error 5"},
      {"keys.reg",
       [] {
         test_double::Fail(test_double::Service::kWriteToFile, kFolder + "\\keys.reg.incomplete",
                           os::kErrorDiskFull);
       },
       "backup file <" + f + "keys.reg>: NOT SAVED: error 112 while writing keys.reg.incomplete"},
      {"keys.reg made",
       [] {
         test_double::Fail(test_double::Service::kCreateNewFile, kFolder + "\\keys.reg.incomplete",
                           os::kErrorAccessDenied);
       },
       "backup file <" + f + "keys.reg>: NOT SAVED: error 5 while writing keys.reg.incomplete"},
      {"keys.reg flushed",
       [] {
         test_double::Fail(test_double::Service::kFlushFile, kFolder + "\\keys.reg.incomplete",
                           os::kErrorIoDevice);
       },
       "backup file <" + f + "keys.reg>: NOT SAVED: error 1117 while writing keys.reg.incomplete"},
      {"restore.cmd",
       [] {
         test_double::Fail(test_double::Service::kWriteToFile, kFolder + "\\restore.cmd.incomplete",
                           os::kErrorDiskFull);
       },
       "backup file <" + f +
           "restore.cmd>: NOT SAVED: error 112 while writing restore.cmd.incomplete"},
      {"list.txt",
       [] {
         // At this point keys.reg and restore.cmd are written but still carry their ".incomplete"
         // names, since the renames wait for the list. A list that cannot be written therefore
         // holds both back.
         test_double::Fail(test_double::Service::kWriteToFile, kFolder + "\\list.txt",
                           os::kErrorDiskFull);
       },
       "backup file <" + f + "list.txt>: NOT SAVED: error 112 while writing it"},
      {"keys.reg renamed",
       [] {
         // With keys.reg not renamed, restore.cmd is not renamed either: it would import a file
         // that is not there.
         test_double::Fail(test_double::Service::kRenameNew, kFolder + "\\keys.reg.incomplete",
                           os::kErrorAccessDenied);
       },
       "backup file <" + f +
           "keys.reg>: NOT SAVED: error 5 while renaming keys.reg.incomplete to it"},
      {"restore.cmd renamed",
       [] {
         test_double::Fail(test_double::Service::kRenameNew, kFolder + "\\restore.cmd.incomplete",
                           os::kErrorAccessDenied);
       },
       "backup file <" + f +
           "restore.cmd>: NOT SAVED: error 5 while renaming restore.cmd.incomplete to it"},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile({{"kbda.dll", "d0010409"}});
    AddFile("kbda.dll");
    AddKey("d0010409", {Sz(u"Layout File", u"A")});
    c.fault();
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.what;
    const std::string& output = test_double::machine().output;
    EXPECT_NE(std::string::npos, output.find(c.line + "\n")) << c.what << "\n" << output;
    EXPECT_EQ(std::string::npos, output.find("Saved in")) << c.what;
    EXPECT_EQ(kStatus2, output.substr(output.size() - kStatus2.size())) << c.what;
    EXPECT_EQ("(none)", Saved("restore.cmd")) << c.what;
    // restore.cmd is renamed after keys.reg, so this is the one case in which keys.reg already has
    // its name. Comparing two truth values covers both directions at once.
    const bool keysRenamed = std::string(c.what) == "restore.cmd renamed";
    EXPECT_EQ(keysRenamed, Saved("keys.reg") != "(none)") << c.what;
    if (!keysRenamed) {
      EXPECT_NE(std::string::npos, output.find("backup file <" + f + "keys.reg>: NOT SAVED: "))
          << c.what;
    }
    EXPECT_NE(std::string::npos, output.find("backup file <" + f + "restore.cmd>: NOT SAVED: "))
        << c.what;
    // A rename fails after the list's last line; its own lines follow it.
    if (std::string(c.what).find("renamed") == std::string::npos) {
      EXPECT_NE(std::string::npos, output.find(kNotAllSaved.substr(0, kNotAllSaved.size() - 2)))
          << c.what;
    }
  }
}

// A key read whole but not written is not saved, and says so.
TEST_F(BackupTest, KeysOfAKeysFileNotWrittenAreNotSaved) {
  WriteSetupFile({{"kbda.dll", "d0010409"}});
  // The key has no "Layout File", which alone would give the status with warnings. Status 2 is
  // expected, so a failure outranks a warning.
  AddKey("d0010409");
  test_double::Fail(test_double::Service::kWriteToFile, kFolder + "\\keys.reg.incomplete",
                    os::kErrorDiskFull);
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  // The key could be read; the error on its line, 112, is that of the file that was to hold it. So
  // the key's line can be settled no earlier than the writing of keys.reg.
  EXPECT_NE(std::string::npos,
            Saved("list.txt").find("key <" + kLayouts + "d0010409>: NOT SAVED: error 112\r\n"));
  EXPECT_NE(std::string::npos,
            Saved("list.txt")
                .find("backup file <" + kFolder +
                      "\\restore.cmd>: NOT SAVED: left as restore.cmd.incomplete, "
                      "since not everything could be copied or written\r\n"));
}

// A name no Win32 file can have: not found, never looked for, no status 2;
// nor one whose attributes answer ERROR_INVALID_NAME.
TEST_F(BackupTest, ANameNoFileCanHaveIsNotFound) {
  const char* names[] = {"kbd|pipe.dll", "a\"b.dll", "a*.dll",  "a?.dll",
                         "a<.dll",       "a>.dll",   "a\t.dll", "a\x1f.dll"};
  for (const char* name : names) {
    EXPECT_TRUE(IsImpossibleFileName(name)) << name;
    // The second entry's file is missing in one pass and there in the other. With it, the list
    // exists and can show the line; without it, the impossible name must not count as something
    // found, or the status would not be BACKUP_NOTHING_FOUND.
    for (bool other : {false, true}) {
      SetUp();
      WriteSetupFile({{name, ""}, {"kbdb.dll", ""}});
      if (other) AddFile("kbdb.dll");
      EXPECT_EQ(other ? BACKUP_SAVED : BACKUP_NOTHING_FOUND, PerformBackup()) << name;
      // Nor is it looked for among the 32-bit copies.
      EXPECT_EQ((std::vector<std::string>{"GetPathKind(" + kSystem + "kbdb.dll)",
                                          "GetPathKind(C:\\WINDOWS\\SysWOW64\\kbdb.dll)"}),
                Calls("GetPathKind"))
          << name;
      if (other) {
        EXPECT_NE(std::string::npos, Saved("list.txt")
                                         .find("file <" + kSystem + name +
                                               ">: not found: no file can have this name\r\n"))
            << name;
      }
    }
  }
  // The byte 7F is allowed in a Windows file name, unlike the characters below 20 hex. Such a file
  // may be there, so it is refused as one restore.cmd cannot carry and not passed over as
  // impossible.
  for (const char* name : {"kbda.dll", "a\x7f.dll", "caf\xE9.dll", "a&b.dll"}) {
    EXPECT_FALSE(IsImpossibleFileName(name)) << name;
  }
  SetUp();
  // IsImpossibleFileName need not know every such name: here the system's own answer,
  // ERROR_INVALID_NAME, leads to the same line. This differs from a lookup that is denied, after
  // which the file may still be there.
  WriteSetupFile({{"kbd\xA0.dll", ""}, {"kbdb.dll", ""}});
  AddFile("kbdb.dll");
  test_double::Fail(test_double::Service::kGetPathKind, kSystem + "kbd\xA0.dll",
                    os::kErrorInvalidName);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_NE(std::string::npos, Saved("list.txt")
                                   .find("file <" + kSystem +
                                         "kbd\xA0.dll>: not found: no file can "
                                         "have this name\r\n"));
}

// A file whose attributes cannot be read may be there: it is copied, and
// a copy that fails is NOT SAVED with its error, never "not found".
TEST_F(BackupTest, AttributesThatCannotBeReadAreNeverNotFound) {
  // Error 2 says that the file was not found, yet it comes from the copy after a lookup that
  // failed, so it is reported as NOT SAVED like error 5.
  for (long error : {5l, 2l}) {
    SetUp();
    WriteSetupFile({{"kbda.dll", ""}});
    test_double::Fail(test_double::Service::kGetPathKind, kSystem + "kbda.dll",
                      os::kErrorAccessDenied);
    test_double::Fail(test_double::Service::kCopyFileNew, kSystem + "kbda.dll", error);
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
    EXPECT_NE(std::string::npos, Saved("list.txt")
                                     .find("file <" + kSystem + "kbda.dll>: NOT SAVED: error " +
                                           std::to_string(error) + "\r\n"));
  }
  SetUp();
  WriteSetupFile({{"kbda.dll", ""}});
  AddFile("kbda.dll", "MZ unknown");
  test_double::Fail(test_double::Service::kGetPathKind, kSystem + "kbda.dll",
                    os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ("MZ unknown", Saved("files\\kbda.dll"));
}

// The longest value name and the longest data are held against their own
// buffers: 20,000 bytes of data and a name of 16,383 characters are saved.
TEST_F(BackupTest, LongValuesAreSavedUpToTheirBuffers) {
  // Data fits up to 65536 bytes, a name up to 16383 characters; one more of either makes the key
  // NOT SAVED. The two long names come with 4 bytes of data, so that nothing but the name can be
  // the cause.
  const struct {
    std::u16string name;
    size_t size;
    bool saved;
  } cases[] = {
      {u"Big", 20000, true},
      {u"Big", 65536, true},
      {u"Big", 65537, false},
      {std::u16string(16383, u'n'), 4, true},
      {std::u16string(16384, u'n'), 4, false},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile({{"kbda.dll", "d0010409"}});
    AddKey("d0010409", {Sz(u"Layout File", u"kbda.dll"),
                        {c.name, os::kRegBinary, std::string(c.size, '\x5a')}});
    EXPECT_EQ(c.saved ? BACKUP_SAVED : BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.size;
    const std::string keys = Saved("keys.reg");
    EXPECT_EQ(c.saved, keys.find(Utf16(u"\"" + c.name + u"\"=hex(3):5a,")) != std::string::npos)
        << c.size;
    if (c.saved) {
      size_t count = 0;
      // The text "5a" occurs nowhere else in the file, so its count is the number of data bytes.
      // In UTF-16 it takes four bytes, hence the step.
      for (size_t at = 0; (at = keys.find(Utf16(u"5a"), at)) != std::string::npos; at += 4) {
        ++count;
      }
      EXPECT_EQ(c.size, count);
    }
  }
}

// Names that differ only in characters that have no case (division and
// multiplication signs) are two files, each saved.
TEST_F(BackupTest, NamesThatDifferInCharactersWithoutCaseAreTwoFiles) {
  // F7 and D7 differ by 20 hex, just as the letters E9 and C9 do. A rule that takes 20 hex from
  // everything between E0 and FE would make these two signs one name and lose a file.
  WriteSetupFile({{"a\xF7.dll", ""}, {"a\xD7.dll", ""}});
  AddFile("a\xF7.dll", "MZ divided");
  AddFile("a\xD7.dll", "MZ times");
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ("MZ divided", Saved("files\\a\xF7.dll"));
  EXPECT_EQ("MZ times", Saved("files\\a\xD7.dll"));
}

// One file named with and without a trailing dot, in a folder that cannot
// list it: the names of Tembrisk.inf stand in, and they are one file, copied
// once.
TEST_F(BackupTest, OneFileUnderTwoSpellingsThatCannotBeListedIsCopiedOnce) {
  WriteSetupFile({{"kbda.dll", ""}, {"kbda.dll.", ""}});
  AddFile("kbda.dll");
  // The lookup of the listed name fails for both spellings, so the program has to compare the
  // names as they are written, with the dot at the end dropped. The failure costs no status and no
  // warning.
  test_double::Fail(test_double::Service::kFindListedName, kSystem + "kbda.dll",
                    os::kErrorAccessDenied);
  test_double::Fail(test_double::Service::kFindListedName, kSystem + "kbda.dll.",
                    os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ(1u, Calls("CopyFileNew").size());
  EXPECT_NE(std::string::npos, Saved("list.txt")
                                   .find("file <" + kSystem + "kbda.dll.>: the same file as <" +
                                         kSystem + "kbda.dll>, handled on its line\r\n"));
}

// A DLL that its folder lists under a name outside the ANSI code page is
// NOT SAVED, never copied under another name.
TEST_F(BackupTest, AListedNameOutsideTheCodePageIsNotSaved) {
  WriteSetupFile({{"kbdx.dll", ""}});
  AddFile("kbdx.dll");
  // Windows' best-fit conversion to code page 1252 turns U+0101 into a plain "a", which would give
  // kbda.dll, the name of another DLL. So a name that cannot be turned back is refused.
  test_double::machine().files[kSystem + "kbdx.dll"].listedName = u"kbd\u0101.dll";
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  EXPECT_TRUE(Calls("CopyFileNew").empty());
  EXPECT_NE(std::string::npos,
            Saved("list.txt")
                .find("file <" + kSystem +
                      "kbdx.dll>: NOT SAVED: its name holds a character restore.cmd "
                      "cannot carry\r\n"));
}

// When only the closing of list.txt fails, the backup is NOT SAVED for it:
// status 2, no "Saved in" line.
TEST_F(BackupTest, AListFileThatCannotBeClosedIsNotSaved) {
  WriteSetupFile({{"kbda.dll", ""}});
  AddFile("kbda.dll");
  // list.txt is closed last, after both renames, so its own text cannot tell of the failure. The
  // message is looked for on the console alone.
  test_double::Fail(test_double::Service::kCloseFile, kFolder + "\\list.txt",
                    os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  const std::string& output = test_double::machine().output;
  EXPECT_NE(std::string::npos, output.find("backup file <" + kFolder +
                                           "\\list.txt>: NOT SAVED: error 5 while "
                                           "writing it\n"))
      << output;
  EXPECT_EQ(std::string::npos, output.find("Saved in"));
  EXPECT_EQ(kStatus2, output.substr(output.size() - kStatus2.size()));
}

// The folder's name is the run's own local time, every field in its place.
TEST_F(BackupTest, TheFolderIsNamedByTheRunsDateAndTime) {
  WriteSetupFile({{"kbda.dll", ""}});
  AddFile("kbda.dll");
  // Six different values, all but the year of one digit, so that a swapped field or a missing
  // leading zero would show: April is 04, the eighth second 08.
  test_double::machine().time = {2031, 4, 5, 6, 7, 8};
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ(1u, test_double::machine().Paths(true).count(
                    "C:\\Sorvalin\\sorvalin-backup-20310405-060708"));
  EXPECT_NE(std::string::npos, test_double::machine().output.find(
                                   "Saved in C:\\Sorvalin\\sorvalin-backup-20310405-060708\n"));
}

// One file under three spellings Windows takes for it (its short name,
// another case, trailing dots) is saved once, under the name its folder
// lists, whichever comes first; restore.cmd puts back that one file.
TEST_F(BackupTest, OneFileUnderThreeSpellingsIsSavedOnceUnderItsListedName) {
  const std::vector<std::vector<std::string>> orders = {
      {"KBDL~ME2.DLL", "KBDLONGNAME.DLL", "kbdlongname.dll. ."},
      {"kbdlongname.dll. .", "KBDL~ME2.DLL", "KBDLONGNAME.DLL"}};
  for (const auto& names : orders) {
    SetUp();
    WriteSetupFile({{names[0], ""}, {names[1], ""}, {names[2], ""}});
    AddFile("kbdlongname.dll", "MZ long");
    // The scripted file now answers to its short name as well. Nothing in the letters of
    // KBDL~ME2.DLL leads to the long name, so it takes the folder's listing to tie them together.
    test_double::machine().files[kSystem + "kbdlongname.dll"].shortName = "KBDL~ME2.DLL";
    EXPECT_EQ(BACKUP_SAVED, PerformBackup()) << names[0];
    // The source keeps the spelling of the first entry, while the copy takes the listed name,
    // which restore.cmd then uses on both sides.
    EXPECT_EQ((std::vector<std::string>{"CopyFileNew(" + kSystem + names[0] + "," + kFolder +
                                        "\\files\\kbdlongname.dll)"}),
              Calls("CopyFileNew"));
    EXPECT_EQ("MZ long", Saved("files\\kbdlongname.dll"));
    EXPECT_EQ(kRestoreHead + FileLines("kbdlongname.dll", 1) + kRestoreTail, Saved("restore.cmd"));
    EXPECT_EQ(kListHead + "file <" + kSystem + names[0] + ">: saved as files\\kbdlongname.dll\r\n" +
                  "file <" + kSystem + names[1] + ">: the same file as <" + kSystem + names[0] +
                  ">, handled on its line\r\n" + "file <" + kSystem + names[2] +
                  ">: the same file as <" + kSystem + names[0] + ">, handled on its line\r\n" +
                  kNoLayoutKey,
              Saved("list.txt"));
  }
}

// Two names of one file's data (a hard link) are two files: sorvalin.exe
// deletes each name, so each is saved and put back.
TEST_F(BackupTest, AHardLinkPairIsSavedTwice) {
  WriteSetupFile({{"kbdone.dll", ""}, {"kbdtwo.dll", ""}});
  // The contents are equal, so a program that joined files by their data would save one and lose
  // the other name.
  AddFile("kbdone.dll", "MZ the same data");
  AddFile("kbdtwo.dll", "MZ the same data");
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ("MZ the same data", Saved("files\\kbdone.dll"));
  EXPECT_EQ("MZ the same data", Saved("files\\kbdtwo.dll"));
  EXPECT_EQ(kRestoreHead + FileLines("kbdone.dll", 1) + FileLines("kbdtwo.dll", 2) + kRestoreTail,
            Saved("restore.cmd"));
}

// A file and a key named in another case than the machine's come back in the
// machine's spelling: the file as its folder lists it, the key as its
// parent lists it.
TEST_F(BackupTest, AFileAndAKeyInAnotherCaseAreSavedInTheMachinesSpelling) {
  // Both the file's name and the identifier are in capitals, the machine's in small letters. The
  // text inside "Layout File" is data and keeps its capitals, as the 4b,00,42,00 in keys.reg
  // shows.
  WriteSetupFile({{"KBDCASE.DLL", "D0CA0409, Case"}});
  AddFile("kbdcase.dll");
  test_double::machine().keys[test_double::WideOf(kLayouts + "d0ca0409")].values = {
      Sz(u"Layout File", u"KBDCASE.DLL")};
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ("MZ layout", Saved("files\\kbdcase.dll"));
  EXPECT_EQ(kRestoreHead + FileLines("kbdcase.dll", 1) + kRestoreImport + KeyLines("d0ca0409", 1) +
                kRestoreTail,
            Saved("restore.cmd"));
  // The name and type take 21 characters; 19 bytes bring the row to 78 and the backslash to 79.
  // The last five of the 24 bytes follow on the next row.
  EXPECT_EQ(KeysFile(u"[HKEY_LOCAL_MACHINE\\" + test_double::WideOf(kLayouts) + u"d0ca0409]\r\n" +
                     u"\"Layout File\"=hex(1):4b,00,42,00,44,00,43,00,41,00,53,00,45,00,2e,00,44,"
                     u"00,4c,\\\r\n  00,4c,00,00,00\r\n\r\n"),
            Saved("keys.reg"));
  EXPECT_EQ(kListHead + "file <" + kSystem + "KBDCASE.DLL>: saved as files\\kbdcase.dll\r\n" +
                "key <" + kLayouts + "D0CA0409>: saved as <" + kLayouts + "d0ca0409>, 1 value\r\n" +
                kNoHive,
            Saved("list.txt"));
}

// A key is saved with every key below it, each with its values, depth first
// in the order its parent lists them, as "reg export" writes a tree.
TEST_F(BackupTest, AKeyIsSavedWithItsWholeTree) {
  WriteSetupFile({{"kbda.dll", "d0010409, A"}});
  const std::u16string key = test_double::WideOf(kLayouts + "d0010409");
  auto& keys = test_double::machine().keys;
  keys[key].values = {Sz(u"Layout File", u"kbda.dll")};
  // The values of this key are not in the order of their names: the unnamed one comes second and
  // is expected second, so nothing may sort them.
  keys[key + u"\\One"].values = {{u"Id", os::kRegDword, std::string("\x01\x02\x03\x04", 4)},
                                 {u"", os::kRegBinary, std::string("\xff", 1)}};
  keys[key + u"\\One\\Deep"].values = {
      {u"List", os::kRegMultiSz, Utf16(u"a") + std::string(4, '\0')}};
  keys[key + u"\\One\\Deep\\Deeper"].values = {
      {u"Path", os::kRegExpandSz, Utf16(u"%S%") + std::string(2, '\0')}};
  // A key without values is still a key: it gets its own heading in keys.reg and its own check in
  // restore.cmd.
  keys[key + u"\\Two \u00e9"];
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  const std::u16string head = u"[HKEY_LOCAL_MACHINE\\" + key;
  EXPECT_EQ(KeysFile(head +
                     u"]\r\n\"Layout File\"=hex(1):6b,00,62,00,64,00,61,00,2e,00,64,00,6c,00,6c,"
                     u"00,00,00\r\n\r\n" +
                     head + u"\\One]\r\n\"Id\"=hex(4):01,02,03,04\r\n@=hex(3):ff\r\n\r\n" + head +
                     u"\\One\\Deep]\r\n\"List\"=hex(7):61,00,00,00,00,00\r\n\r\n" + head +
                     u"\\One\\Deep\\Deeper]\r\n\"Path\"=hex(2):25,00,53,00,25,00,00,00\r\n\r\n" +
                     head + u"\\Two \u00e9]\r\n\r\n"),
            Saved("keys.reg"));
  // The count of values is that of the key itself; the four values in the tree below it are not
  // added.
  EXPECT_EQ(kListHead + "file <" + kSystem + "kbda.dll>: not found\r\n" + "key <" + kLayouts +
                "d0010409>: saved, 1 value, and 4 keys below it\r\n" + kNoHive,
            Saved("list.txt"));
  // restore.cmd checks each key of the tree, as keys.reg holds them.
  std::string checks;
  int n = 0;
  for (const char* below : {"", "\\One", "\\One\\Deep", "\\One\\Deep\\Deeper", "\\Two \xe9"}) {
    checks += KeyLines(std::string("d0010409") + below, ++n);
  }
  EXPECT_EQ(kRestoreHead + kRestoreImport + checks + kRestoreTail, Saved("restore.cmd"));
}

// A tree that cannot be saved whole is not saved at all: a line that says
// why, status 2, and nothing of it in keys.reg; the other keys are saved.
TEST_F(BackupTest, ATreeThatCannotBeSavedWholeIsNotSavedInPart) {
  std::u16string deep, deepest;
  // deep has as many levels below the key as the bound allows, 512; the case adds one more.
  // longPath has 16 names of 255 characters, each with its backslash: 16 times 256 is 4096, past
  // 3999 by itself, while 16 levels are far from the depth bound.
  for (int level = 0; level < KEY_TREE_DEPTH; ++level) deep += u"\\k";
  std::u16string longPath;
  for (int level = 0; level < 16; ++level) longPath += u"\\" + std::u16string(255, u'n');
  const struct {
    const char* what;
    std::u16string below;
    const char* identifier;
    std::string line;
  } cases[] = {
      {"past the depth bound", deep + u"\\k", "d0010409",
       "NOT SAVED: keys below it go deeper than 512 levels"},
      {"a path past its bound", longPath, "d0010409",
       "NOT SAVED: a key below it has a path longer than 3999 characters"},
      {"a name outside the code page", u"\\One\\\u0416", "d0010409",
       "NOT SAVED: a key below it has a name keys.reg or restore.cmd cannot carry"},
      {"a quote in a name", u"\\a\"b", "d0010409",
       "NOT SAVED: a key below it has a name keys.reg or restore.cmd cannot carry"},
      {"a bracket in a name", u"\\a]b", "d0010409",
       "NOT SAVED: a key below it has a name keys.reg or restore.cmd cannot carry"},
      {"a value too large below", u"\\big", "d0010409", "NOT SAVED: a value too large to read"},
      {"listed outside the code page", u"", "d001\xb5",
       "NOT SAVED: its parent lists it under no name of the ANSI code page"},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile({{"kbda.dll", std::string(c.identifier) + ", A"}, {"kbdb.dll", "d0020409, B"}});
    std::u16string key = test_double::WideOf(kLayouts + c.identifier);
    // The byte B5 is the micro sign. Its capital in Unicode is the Greek letter U+039C, which code
    // page 1252 does not have: the key is found without regard to case, but its listed name cannot
    // be written.
    if (c.identifier[4] == '\xb5') key = test_double::WideOf(kLayouts + "d001") + u"\u039c";
    test_double::machine().keys[key].values = {Sz(u"Layout File", u"A")};
    test_double::machine().keys[key + c.below].values = {Sz(u"x", u"y")};
    if (c.below == u"\\big") {
      test_double::machine().keys[key + c.below].values = {
          {u"b", os::kRegBinary, std::string(65537, 'b')}};
    }
    AddKey("d0020409");
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.what;
    EXPECT_NE(std::string::npos,
              Saved("list.txt").find("key <" + kLayouts + c.identifier + ">: " + c.line + "\r\n"))
        << c.what << Saved("list.txt");
    // No part of the refused tree may stand here, not even its top key, whose own values could be
    // read: a tree put back in part would look whole.
    EXPECT_EQ(
        KeysFile(u"[HKEY_LOCAL_MACHINE\\" + test_double::WideOf(kLayouts) + u"d0020409]\r\n\r\n"),
        Saved("keys.reg"))
        << c.what;
  }
}

// A path as long as the bound allows is saved; one unit more is not.
TEST_F(BackupTest, APathAsLongAsTheBoundIsSaved) {
  // The bound counts one unit for the terminator, so the longest path saved is KEY_TREE_PATH_SIZE
  // less one, 3999.
  for (unsigned length : {KEY_TREE_PATH_SIZE - 1, KEY_TREE_PATH_SIZE}) {
    SetUp();
    WriteSetupFile({{"kbda.dll", "d0010409, A"}});
    // The path starts at 58 characters, 50 for kLayouts and 8 for the identifier, without the
    // root's name. For 3999, fifteen names of 255 characters bring it to 3898, and the last name
    // fills the rest with 100; for 4000 it has 101. The registry allows no key name over 255
    // characters, so the length must be spread over several.
    std::u16string path = test_double::WideOf(kLayouts + "d0010409");
    while (path.size() + 1 + 255 < length) path += u"\\" + std::u16string(255, u'n');
    path += u"\\" + std::u16string(length - path.size() - 1, u'e');
    ASSERT_EQ(length, path.size());
    test_double::machine().keys[path];
    const bool fits = length < KEY_TREE_PATH_SIZE;
    // With no "Layout File": saved, with a warning.
    EXPECT_EQ(fits ? BACKUP_SAVED_WITH_WARNINGS : BACKUP_NOT_ALL_SAVED, PerformBackup()) << length;
    EXPECT_EQ(fits, Saved("keys.reg").find(Utf16(path + u"]\r\n")) != std::string::npos) << length;
  }
}

// The deepest tree the bound allows is saved whole.
TEST_F(BackupTest, ATreeAsDeepAsTheBoundIsSaved) {
  WriteSetupFile({{"kbda.dll", "d0010409, A"}});
  std::u16string below;
  for (int level = 0; level < KEY_TREE_DEPTH; ++level) below += u"\\k";
  // Just the deepest key is set here. The expected 512 keys below d0010409 include those on the
  // way to it, so the scripted machine has to list them too.
  test_double::machine().keys[test_double::WideOf(kLayouts + "d0010409") + below];
  // With no "Layout File": saved, with a warning.
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, PerformBackup());
  const std::string keys = Saved("keys.reg");
  EXPECT_NE(std::string::npos, keys.find(Utf16(u"d0010409" + below + u"]\r\n\r\n")));
  EXPECT_NE(std::string::npos, Saved("list.txt").find(">: saved, 0 values, and 512 keys below it"));
}

// restore.cmd checks the keys that keys.reg holds, read back from it; when
// it cannot be read back, restore.cmd keeps its ".incomplete" name.
TEST_F(BackupTest, AKeysFileThatCannotBeReadBackLeavesNoRestoreFile) {
  WriteSetupFile({{"kbda.dll", "d0010409, A"}});
  AddFile("kbda.dll");
  AddKey("d0010409");
  // The file was written and closed before; it is the opening to read it back that fails. Without
  // the keys there is nothing from which the checks could be made, and a restore.cmd without them
  // would report success unproved.
  test_double::Fail(test_double::Service::kOpenFileToRead, kFolder + "\\keys.reg.incomplete",
                    os::kErrorSharingViolation);
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  EXPECT_EQ("(none)", Saved("restore.cmd"));
  EXPECT_NE("(none)", Saved("restore.cmd.incomplete"));
  EXPECT_NE(std::string::npos, Saved("list.txt")
                                   .find("restore.cmd>: NOT SAVED: error 32 while "
                                         "writing restore.cmd.incomplete\r\n"))
      << Saved("list.txt");
}

}  // namespace
