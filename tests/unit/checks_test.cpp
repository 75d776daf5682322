// The checks before sorvalin.exe runs, on the scripted machine: for each
// check a table of setup files and machines, with the section's exact lines
// and the status; the 32-bit copy saved and put back by restore.cmd.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup.h"
#include "backup/checks_before_run.h"
#include "backup_state.h"
#include "platform/double/machine.h"

namespace {

// The folder constants end in a backslash, so a file name is appended as it is. The spelling
// counts: these strings are both keys of the scripted machine's files and part of the exact lines
// the tests expect.
const std::string kSystem = "C:\\WINDOWS\\system32\\";
const std::string kWow64 = "C:\\WINDOWS\\SysWOW64\\";
// Ends in a backslash so that an identifier can follow it. Cases that mean the keyboard layouts
// key itself cut that last character off with substr.
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";
// The leading newline is part of the match: the heading is found only where a line break stands
// before it. Section() skips the whole string, so its lines begin after the heading.
const std::string kHead = "\nChecks before sorvalin.exe runs:\n";
const std::string kPassed = "Every check passed.";
// The words in brackets are the ones SetUp() scripts for os::kErrorAccessDenied; change both
// together.
const std::string kAccessDenied = "error 5 (Access is denied.)";
// A name whose path fits the system directory, not a 32-bit folder of 239
// characters.
const std::string kLongName = "kbd" + std::string(18, 'l') + ".dll";

using Entries = std::vector<std::pair<std::string, std::string>>;

// A REG_SZ value as raw bytes: the text's UTF-16 bytes followed by two zero bytes, which make one
// UTF-16 terminator.
test_double::Value Sz(const std::u16string& name, const std::u16string& text) {
  return {name, os::kRegSz, Utf16(text) + std::string(2, '\0')};
}

// Sets the content alone, so the entry is made if it is missing, and version data that AddVersion
// put on the same path stays.
void AddFile(const std::string& path) { test_double::machine().files[path].content = "MZ"; }

// Replaces the values of the key, so a second call for the same identifier drops what the first
// one gave it. Call it once with all the values a case needs.
void AddKey(const std::string& identifier, std::vector<test_double::Value> values) {
  test_double::machine().keys[test_double::WideOf(kLayouts + identifier)].values =
      std::move(values);
}

// A layout key of Windows' own that names a DLL, with its text.
void AddLayout(const std::string& identifier, const std::u16string& file,
               const std::u16string& text) {
  AddKey(identifier, {Sz(u"Layout File", file), Sz(u"Layout Text", text)});
}

// An empty company or product leaves that text out of the resource, which is not the same as a
// text that is empty. That is how a case gets a resource with a company and no product.
void AddVersion(const std::string& path, const std::u16string& company,
                const std::u16string& product) {
  // Indexing the map makes the file if it is missing, so a case needs no AddFile beside this call.
  // The content then stays empty, which the version check does not mind.
  test_double::File& file = test_double::machine().files[path];
  file.versionResource = true;
  if (!company.empty()) file.versionTexts[u"CompanyName"] = company;
  if (!product.empty()) file.versionTexts[u"ProductName"] = product;
}

// The section's lines, after its heading, as the console shows them.
std::vector<std::string> Section() {
  // A missing heading gives one line that no case expects, so the comparison fails with a readable
  // message.
  const std::string& output = test_double::machine().output;
  size_t at = output.find(kHead);
  if (at == std::string::npos) return {"(no section)"};
  at += kHead.size();
  // The section ends at its first blank line. For "A\nB\n\n" counted from 0, end is 3: line A ends
  // at 1, line B starts at 2 and ends at 3, and the next start, 4, is past end, so the blank line
  // is not added.
  const size_t end = output.find("\n\n", at);
  std::vector<std::string> lines;
  while (at < end) {
    const size_t next = output.find('\n', at);
    lines.push_back(output.substr(at, next - at));
    at = next + 1;
  }
  return lines;
}

// The file is spelled as the setup file has it, not as the other layout names it: an entry
// kbdmra.dll matched by KBDMRA.DLL is shown as kbdmra.dll. The caller passes described with its
// brackets, as ("First") or (no "Layout Text").
std::string SharedLine(const std::string& file, const std::string& key,
                       const std::string& described) {
  return "WARNING: file <" + kSystem + file + "> is also the \"Layout File\" of key <" + kLayouts +
         key + "> " + described +
         ", which sorvalin.exe does not delete: that layout would stop working.";
}

// The key keeps the case of its entry: 0a000409 is expected back with its small a.
std::string RangeLine(const std::string& key) {
  return "WARNING: key <" + kLayouts + key +
         "> has an identifier of Windows' own layouts (00000000 to 0FFFFFFF).";
}

// The path carries the setup file's spelling of the name, while outcome, where the copy was saved,
// carries the spelling the 32-bit folder lists. The two can differ within one line.
std::string Wow64Line(const std::string& file, const std::string& outcome) {
  return "WARNING: file <" + kWow64 + file +
         "> is a 32-bit copy, which sorvalin.exe does not delete (README.txt, step 10): " + outcome;
}

// One row of a table. Each entry is a DLL and its layout identifier, which is empty for a DLL
// listed without a key. The machine is a function and not ready data because Run() resets the
// scripted machine before each row: the row's files, keys and failures have to be put in place
// after that.
struct Case {
  const char* what;
  Entries entries;
  std::function<void()> machine;
  std::vector<std::string> lines;
  int status;
};

// Runs tables of cases through PerformBackup() and compares the status, the console's section and,
// where a backup was fully saved, the same section in list.txt.
class ChecksTest : public ::testing::Test {
 protected:
  // Googletest calls this once before each test, and Run() calls it again before each row.
  void SetUp() override {
    ResetBackupState();
    // Only these two codes are given words here. Another code, such as 206, is expected as its
    // number alone: "error 206".
    test_double::machine().errorTexts[os::kErrorAccessDenied] = u"Access is denied.";
    test_double::machine().errorTexts[os::kErrorSharingViolation] =
        u"The process cannot access the file because it is being used by another process.";
  }
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Without this reset the files and failures of one row would reach the next: the row "not
      // there" of the Windows check, for one, needs the kbdus.dll of the rows above it gone. It
      // has to come before the setup file and the row's machine are put in place.
      SetUp();
      WriteSetupFile(c.entries);
      c.machine();
      // PerformBackup() has to run before Section(), which reads the output it leaves. EXPECT lets
      // the remaining rows run after one fails, and the row's name tells which it was.
      EXPECT_EQ(c.status, PerformBackup()) << c.what;
      EXPECT_EQ(c.lines, Section()) << c.what;
      // With nothing found no backup folder is made, so there is no list to compare. Rows that end
      // in BACKUP_NOT_ALL_SAVED are judged by the console and the status.
      if (c.status == BACKUP_SAVED || c.status == BACKUP_SAVED_WITH_WARNINGS) {
        const std::string& list = test_double::machine().files[kFolder + "\\list.txt"].content;
        // The list has the console's lines with \r\n endings. The search string runs from the
        // heading to the start of the users' report, so an extra, missing or reordered line
        // between them makes it fail.
        std::string inList = "\r\nChecks before sorvalin.exe runs:\r\n";
        for (const std::string& line : c.lines) inList += line + "\r\n";
        EXPECT_NE(std::string::npos, list.find(inList + "\r\nUsers whose")) << c.what;
      }
      // A backup deletes neither DLLs nor layout keys, whatever its status, so both services must
      // have no calls at all.
      EXPECT_TRUE(test_double::machine().CallsOf("RemoveFile").empty()) << c.what;
      EXPECT_TRUE(test_double::machine().CallsOf("DeleteMachineKey").empty()) << c.what;
    }
  }
};

// A listed DLL that a layout sorvalin.exe does not delete names as its
// "Layout File", in any case or by a path: a line for each such layout, in
// the order the keyboard layouts key lists them, whether or not the DLL is
// there. A layout that sorvalin.exe deletes too is no finding.
TEST_F(ChecksTest, ADllThatAnotherLayoutUsesIsNamed) {
  // The first two rows differ in whether the other layout is listed. In the first, d5010409 is to
  // be deleted and gives no line, while 00020409 stays and gives one. In the second both are
  // listed, and the names and identifiers match although their case differs.
  Run({
      {"shared with a key not listed",
       {{"kbdmra.dll", "d5010409"}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         AddLayout("d5010409", u"kbdmra.dll", u"Alder");
         AddLayout("00020409", u"kbdmra.dll", u"United States-International");
       },
       {SharedLine("kbdmra.dll", "00020409", "(\"United States-International\")")},
       BACKUP_SAVED_WITH_WARNINGS},
      {"shared with a key that is listed too",
       {{"kbdmra.dll", "d5010409"}, {"KBDMRA.DLL", "d5020409"}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         AddLayout("d5010409", u"kbdmra.dll", u"Alder");
         AddLayout("D5020409", u"kbdmra.dll", u"Alder 2");
       },
       {kPassed},
       BACKUP_SAVED},
      {"in another case, by a full path, with no text, not there",
       {{"kbdmra.dll", ""}},
       [] {
         // Added out of order on purpose: the expected lines start with 00010409, so their order
         // is that of the key's listing. Neither the DLL nor a listed key is there, so the status
         // stays BACKUP_NOTHING_FOUND in spite of three warnings.
         AddLayout("00020409", u"KBDMRA.DLL", u"Second");
         AddLayout("00010409", u"C:\\Windows\\System32\\KbdMra.Dll", u"First");
         // The variable is not expanded for this to match: the last part of the path is enough.
         // The key has no "Layout Text", which gives the other form of the description.
         AddKey("00030409", {Sz(u"Layout File", u"%SystemRoot%\\system32\\kbdmra.dll")});
       },
       {SharedLine("kbdmra.dll", "00010409", "(\"First\")"),
        SharedLine("kbdmra.dll", "00020409", "(\"Second\")"),
        SharedLine("kbdmra.dll", "00030409", "(no \"Layout Text\")")},
       BACKUP_NOTHING_FOUND},
      {"other names that only look alike",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         // Each of these misses for its own reason: a longer name, the DLL's name as a folder in
         // the path, a name without its extension, and the right characters in a value that is
         // REG_BINARY, not text.
         AddLayout("00010409", u"xkbdmra.dll", u"Longer");
         AddLayout("00020409", u"kbdmra.dll\\other.dll", u"Folder");
         AddLayout("00030409", u"kbdmra", u"Shorter");
         AddKey("00040409", {{u"Layout File", os::kRegBinary, Utf16(u"kbdmra.dll")}});
       },
       {kPassed},
       BACKUP_SAVED},
      {"the keyboard layouts key cannot be read",
       {{"kbdmra.dll", ""}, {"kbdmrb.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         AddLayout("00020409", u"kbdmrb.dll", u"Other");
         // The key itself fails to open, so none of its layouts can be looked at. One warning
         // covers both listed DLLs, and the use of kbdmrb.dll by 00020409 goes unreported.
         test_double::Fail(test_double::Service::kOpenKey,
                           test_double::WideOf(kLayouts.substr(0, kLayouts.size() - 1)),
                           os::kErrorAccessDenied);
       },
       {"WARNING: could not check which layouts use these DLLs: key <" +
        kLayouts.substr(0, kLayouts.size() - 1) + "> could not be read (" + kAccessDenied + ")"},
       BACKUP_SAVED_WITH_WARNINGS},
      {"a layout key cannot be read",
       {{"kbdmra.dll", ""}, {"kbdmrb.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         AddLayout("00010409", u"kbdmra.dll", u"First");
         AddLayout("00020409", u"kbdmrb.dll", u"Other");
         // Only the second layout fails. The finding already made for 00010409 is kept, and the
         // failure gets its own line after it.
         test_double::Fail(test_double::Service::kOpenSubkey,
                           test_double::WideOf(kLayouts + "00020409"), os::kErrorAccessDenied);
       },
       {SharedLine("kbdmra.dll", "00010409", "(\"First\")"),
        "WARNING: could not check which layouts use these DLLs: key <" + kLayouts +
            "00020409> could not be read (" + kAccessDenied + ")"},
       BACKUP_SAVED_WITH_WARNINGS},
  });
}

// A listed key that is there names another DLL as its "Layout File" than
// its line of Tembrisk.inf, or none; one that is not there is no finding.
TEST_F(ChecksTest, AListedKeyThatIsNotItsLinesIsNamed) {
  // In the rows without AddFile the DLL is absent and the key alone gives the backup something to
  // save, so the status is not BACKUP_NOTHING_FOUND. In "not there" it is the other way round: the
  // DLL is saved and the missing key gives no line.
  Run({
      {"another DLL",
       {{"kbdmra.dll", "d5010409"}},
       [] { AddLayout("d5010409", u"kbdother.dll", u"Alder"); },
       {"WARNING: key <" + kLayouts +
        "d5010409> names \"Layout File\" kbdother.dll, not kbdmra.dll of its line of "
        "Tembrisk.inf."},
       BACKUP_SAVED_WITH_WARNINGS},
      {"no \"Layout File\"",
       {{"kbdmra.dll", "d5010409"}},
       [] { AddKey("d5010409", {Sz(u"Layout Text", u"Alder")}); },
       {"WARNING: key <" + kLayouts +
        "d5010409> has no \"Layout File\", though its line of Tembrisk.inf names kbdmra.dll."},
       BACKUP_SAVED_WITH_WARNINGS},
      {"its own DLL by a path, in another case",
       {{"kbdmra.dll", "d5010409"}},
       [] { AddLayout("d5010409", u"C:\\WINDOWS\\system32\\KBDMRA.DLL", u"Alder"); },
       {kPassed},
       BACKUP_SAVED},
      {"not there",
       {{"kbdmra.dll", "d5010409"}},
       [] { AddFile(kSystem + "kbdmra.dll"); },
       {kPassed},
       BACKUP_SAVED},
      {"its \"Layout File\" cannot be read",
       {{"kbdmra.dll", "d5010409"}},
       [] {
         // The key names the right DLL, so the failed read is the only possible cause of a
         // warning. The key still counts as saved: the status is BACKUP_SAVED_WITH_WARNINGS, not
         // BACKUP_NOT_ALL_SAVED.
         AddLayout("d5010409", u"kbdmra.dll", u"Alder");
         test_double::Fail(test_double::Service::kReadValueNamed,
                           test_double::WideOf(kLayouts + "d5010409"), os::kErrorAccessDenied);
       },
       {"WARNING: could not check whether key <" + kLayouts +
        "d5010409> names \"Layout File\" kbdmra.dll: its \"Layout File\" could not be read (" +
        kAccessDenied + ")"},
       BACKUP_SAVED_WITH_WARNINGS},
  });
}

// A listed DLL that is there, whose version resource names company
// "Microsoft Corporation" and a product that holds "Windows".
TEST_F(ChecksTest, ADllThatIsPartOfWindowsIsNamed) {
  // The registered sign is one byte, \xAE, in the expected output, while the version text holds it
  // as U+00AE: the line is compared after conversion to the ANSI code page. The space after each
  // \xAE also ends the escape, which would otherwise take in a following hex digit.
  const std::string windowsLine =
      "WARNING: file <" + kSystem +
      "kbdus.dll> is part of Windows: its version resource names company \"Microsoft "
      "Corporation\" and product \"Microsoft\xAE Windows\xAE Operating System\".";
  // Company and product must both fit. The rows break one condition at a time: Windows in the
  // product of another maker, Microsoft with a product that is not Windows, and Microsoft with no
  // product text. None of these gives a line.
  Run({
      {"Windows",
       {{"kbdus.dll", ""}},
       [] {
         AddVersion(kSystem + "kbdus.dll", u"Microsoft Corporation",
                    u"Microsoft\u00ae Windows\u00ae Operating System");
       },
       {windowsLine},
       BACKUP_SAVED_WITH_WARNINGS},
      {"another maker's",
       {{"kbdus.dll", ""}},
       [] { AddVersion(kSystem + "kbdus.dll", u"Meridale Ltd", u"Layouts for Windows"); },
       {kPassed},
       BACKUP_SAVED},
      {"Microsoft's, not of Windows",
       {{"kbdus.dll", ""}},
       [] { AddVersion(kSystem + "kbdus.dll", u"Microsoft Corporation", u"Microsoft Office"); },
       {kPassed},
       BACKUP_SAVED},
      {"Microsoft's, with no product",
       {{"kbdus.dll", ""}},
       [] { AddVersion(kSystem + "kbdus.dll", u"Microsoft Corporation", u""); },
       {kPassed},
       BACKUP_SAVED},
      {"no version resource",
       {{"kbdus.dll", ""}},
       [] { AddFile(kSystem + "kbdus.dll"); },
       {kPassed},
       BACKUP_SAVED},
      {"not there",
       {{"kbdus.dll", ""}, {"kbdmra.dll", ""}},
       [] { AddFile(kSystem + "kbdmra.dll"); },
       {kPassed},
       BACKUP_SAVED},
      {"a version resource that cannot be read",
       {{"kbdus.dll", ""}},
       [] {
         // The file is there and is still saved; only the check is left undone. The message shows
         // brackets within brackets because the system's words already stand in their own after
         // "error 32".
         AddFile(kSystem + "kbdus.dll");
         test_double::Fail(test_double::Service::kReadVersionText, kSystem + "kbdus.dll",
                           os::kErrorSharingViolation);
       },
       {"WARNING: could not check whether file <" + kSystem +
        "kbdus.dll> is part of Windows: its version resource could not be read (error 32 (The "
        "process cannot access the file because it is being used by another process.))"},
       BACKUP_SAVED_WITH_WARNINGS},
  });
}

// A listed key whose identifier is in the range of Windows' own layouts,
// its first hex digit 0, whether or not it is there; the line's order is
// that of the entries.
TEST_F(ChecksTest, AnIdentifierOfWindowsOwnLayoutsIsNamed) {
  // Eight hex digits starting with 0, in either case. 0FFFFFFF is the upper edge of the range.
  const char* const warned[] = {"00000409", "0FFFFFFF", "000F0409",
                                "00100409", "0a000409", "00110C00"};
  // 10000000 is the first value past the range. The malformed ones also start with 0 but have
  // seven digits, nine digits, or eight characters with a g or an x among them.
  const char* const passed[] = {"10000000",  "a0000409", "d5000409", "0000040",
                                "000004090", "0000040g", "0x000409"};
  // The function is asked directly here, so malformed identifiers can be tried without going
  // through a setup file.
  for (const char* identifier : warned) EXPECT_TRUE(IsWindowsLayoutIdentifier(identifier));
  for (const char* identifier : passed) EXPECT_FALSE(IsWindowsLayoutIdentifier(identifier));
  // Six entries give four lines: 10000000 and d5000409 are outside the range. 0FFFFFFF comes
  // before 000F0409, so the lines are not sorted. What follows the comma in an entry is not part
  // of the identifier. In the first row no key exists, so the warnings leave the status at
  // BACKUP_NOTHING_FOUND.
  Run({
      {"the range's edges, none there",
       {{"kbda.dll", "0FFFFFFF, last"},
        {"kbdb.dll", "10000000, after"},
        {"kbdc.dll", "000F0409"},
        {"kbdd.dll", "00100409"},
        {"kbde.dll", "0a000409"},
        {"kbdf.dll", "d5000409"}},
       [] {},
       {RangeLine("0FFFFFFF"), RangeLine("000F0409"), RangeLine("00100409"), RangeLine("0a000409")},
       BACKUP_NOTHING_FOUND},
      {"there",
       {{"kbdus.dll", "00000409"}},
       [] { AddLayout("00000409", u"kbdus.dll", u"US"); },
       {RangeLine("00000409")},
       BACKUP_SAVED_WITH_WARNINGS},
  });
}

// With nothing found, the warnings are on the console alone, before the
// users' report and the last line, and no folder is made: status 3.
TEST_F(ChecksTest, WarningsWithNothingFoundAreOnTheConsole) {
  // Written without Run() because the whole output is compared, not the section alone. One entry
  // sets off two checks: another layout uses its DLL, and its identifier is in Windows' range.
  WriteSetupFile({{"kbdus.dll", "00000409"}});
  AddLayout("00020409", u"kbdus.dll", u"United States-International");
  EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
  // Comparing from the first character shows that nothing is printed before the section. The
  // shared DLL's line comes before the range line: findings are grouped by check.
  EXPECT_EQ(kHead + SharedLine("kbdus.dll", "00020409", "(\"United States-International\")") +
                "\n" + RangeLine("00000409") +
                "\n\nUsers whose language list still names a layout that sorvalin.exe "
                "removes:\nNo user's list was checked: HKEY_USERS holds no user's hive.\n"
                "Nothing that sorvalin.exe would delete is on this machine: no backup was made.\n",
            test_double::machine().output);
  // No attempt to make a folder was recorded, which is more than finding no folder left at the
  // end.
  EXPECT_TRUE(test_double::machine().CallsOf("MakePrivateFolder").empty());
}

// The 32-bit copy of a listed DLL: saved, NOT SAVED when it cannot be
// copied, and no line where there is no 32-bit folder.
TEST_F(ChecksTest, The32BitCopyIsSavedAndNamed) {
  // A 32-bit copy is a warning even when it is saved, because it stays on the machine. In the row
  // "alone" it is also the only thing there, and that is enough for a backup to be made. A copy
  // that cannot be saved turns the status into BACKUP_NOT_ALL_SAVED.
  Run({
      {"saved",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         // Spelled differently from the entry: the line names kbdmra.dll, but the file in the
         // backup is KbdMra.dll, as the folder lists it.
         AddFile(kWow64 + "KbdMra.dll");
       },
       {Wow64Line("kbdmra.dll", "saved as files\\wow64\\KbdMra.dll")},
       BACKUP_SAVED_WITH_WARNINGS},
      {"alone",
       {{"kbdmra.dll", "d5010409"}},
       [] { AddFile(kWow64 + "kbdmra.dll"); },
       {Wow64Line("kbdmra.dll", "saved as files\\wow64\\kbdmra.dll")},
       BACKUP_SAVED_WITH_WARNINGS},
      {"cannot be copied",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         AddFile(kWow64 + "kbdmra.dll");
         // The failure is tied to the path of the 32-bit copy, so the DLL of the system directory
         // is still copied and only one line is expected.
         test_double::Fail(test_double::Service::kCopyFileNew, kWow64 + "kbdmra.dll",
                           os::kErrorSharingViolation);
       },
       {Wow64Line("kbdmra.dll",
                  "NOT SAVED: error 32 (The process cannot access the file because it is being "
                  "used by another process.)")},
       BACKUP_NOT_ALL_SAVED},
      {"listed under a name restore.cmd cannot carry",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kWow64 + "kbdmra.dll");
         // The file is found by its plain path but listed with U+0416, which code page 1252 does
         // not have. The line still shows the setup file's name.
         test_double::machine().files[kWow64 + "kbdmra.dll"].listedName = u"kbdmr\u0416.dll";
       },
       {Wow64Line("kbdmra.dll", "NOT SAVED: its name holds a character restore.cmd cannot carry")},
       BACKUP_NOT_ALL_SAVED},
      {"its folder in the backup cannot be made",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kWow64 + "kbdmra.dll");
         // Only the subfolder for 32-bit copies fails. The backup folder itself is made, so the
         // run goes on and reports the copy as NOT SAVED with the folder's error.
         test_double::Fail(test_double::Service::kMakePrivateFolder, kFolder + "\\files\\wow64",
                           os::kErrorAccessDenied);
       },
       {Wow64Line("kbdmra.dll", "NOT SAVED: " + kAccessDenied)},
       BACKUP_NOT_ALL_SAVED},
      {"no 32-bit folder",
       {{"kbdmra.dll", ""}},
       [] {
         // The 32-bit copy is put on the machine all the same, so that a pass with no line shows
         // it was not looked for.
         AddFile(kSystem + "kbdmra.dll");
         AddFile(kWow64 + "kbdmra.dll");
         test_double::machine().wow64Directory = "";
       },
       {kPassed},
       BACKUP_SAVED},
      {"a 32-bit folder too long",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         // The folder's path has 3 + 242 = 245 characters and is refused as a whole, so the
         // warning names no DLL. The next row's folder, at 239, is accepted.
         test_double::machine().wow64Directory = "C:\\" + std::string(242, 'w');
       },
       {"WARNING: could not check for 32-bit copies: the 32-bit system folder could not be read "
        "(error 206)"},
       BACKUP_SAVED_WITH_WARNINGS},
      {"a 32-bit copy's path too long",
       {{kLongName, ""}},
       [] {
         // The folder has 3 + 236 = 239 characters. With a backslash and the 25 of kLongName the
         // path comes to 265, over MAX_PATH (260), while in the system directory it is 20 + 25 =
         // 45. So the DLL is saved and only its 32-bit copy cannot be checked.
         AddFile(kSystem + kLongName);
         test_double::machine().wow64Directory = "C:\\" + std::string(236, 'w');
       },
       {"WARNING: could not check for a 32-bit copy of file <" + kSystem + kLongName +
        ">: its path in C:\\" + std::string(236, 'w') + " could not be read (error 206)"},
       BACKUP_SAVED_WITH_WARNINGS},
      {"a 32-bit folder that cannot be read",
       {{"kbdmra.dll", ""}},
       [] {
         AddFile(kSystem + "kbdmra.dll");
         test_double::Fail(test_double::Service::kGetWow64DirectoryPath, os::kErrorAccessDenied);
       },
       {"WARNING: could not check for 32-bit copies: the 32-bit system folder could not be read "
        "(" +
        kAccessDenied + ")"},
       BACKUP_SAVED_WITH_WARNINGS},
  });
}

// restore.cmd puts the 32-bit copy back after the DLLs of the system
// directory, with the same lines, from files\wow64, and counts it.
TEST_F(ChecksTest, RestoreFilePutsThe32BitCopyBack) {
  // Two DLLs are listed and only the second has a 32-bit copy, so the labels show how they are
  // numbered: w2 follows the DLL's place in the setup file, not the count of 32-bit copies.
  WriteSetupFile({{"kbdmra.dll", ""}, {"kbdmrb.dll", ""}});
  AddFile(kSystem + "kbdmra.dll");
  AddFile(kSystem + "kbdmrb.dll");
  // Content unlike the "MZ" of the system directory's DLL, so the check below can tell which of
  // the two was copied.
  test_double::machine().files[kWow64 + "kbdmrb.dll"].content = "MZ 32";
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, PerformBackup());
  auto& files = test_double::machine().files;
  EXPECT_EQ("MZ 32", files[kFolder + "\\files\\wow64\\kbdmrb.dll"].content);
  // Asked with count, because indexing the map would make the very entry that must be absent.
  EXPECT_EQ(0u, files.count(kFolder + "\\files\\wow64\\kbdmra.dll"));
  const std::string restore = files[kFolder + "\\restore.cmd"].content;
  const std::string p = kWow64 + "kbdmrb.dll";
  // The folder test comes first because "if exist" on the plain path is true for a folder too. The
  // DLL is copied under a .sorvalin-restore name and then renamed, so an unfinished copy does not
  // bear the DLL's name. A DLL already there is kept and counted like a restored one. Failures set
  // SORVALIN_RC; a failed rename runs on into w2_left, which names a leftover copy.
  const std::string lines =
      "if exist \"" + p + "\\*\" goto w2_folder\r\n" + "if exist \"" + p + "\" goto w2_kept\r\n" +
      "if exist \"" + p + ".sorvalin-restore\\*\" goto w2_copy_folder\r\n" +
      "copy /b /y \"%~dp0files\\wow64\\kbdmrb.dll\" \"" + p + ".sorvalin-restore\" >nul\r\n" +
      "if errorlevel 1 goto w2_copy_failed\r\n" + "ren \"" + p +
      ".sorvalin-restore\" \"kbdmrb.dll\"\r\n" + "if errorlevel 1 goto w2_ren_failed\r\n" +
      "if exist \"" + p + ".sorvalin-restore\" goto w2_ren_failed\r\n" + "if not exist \"" + p +
      "\" goto w2_ren_failed\r\n" + "echo restored: \"" + p + "\"\r\n" +
      "set /a SORVALIN_FILES+=1\r\n" + "goto w2_next\r\n" + ":w2_kept\r\n" +
      "echo kept (already there): \"" + p + "\"\r\n" + "set /a SORVALIN_FILES+=1\r\n" +
      "goto w2_next\r\n" + ":w2_folder\r\n" + "echo NOT restored, a folder is in the way: \"" + p +
      "\"\r\n" + "set SORVALIN_RC=1\r\n" + "goto w2_next\r\n" + ":w2_copy_folder\r\n" +
      "echo NOT restored, a folder is in the way: \"" + p + ".sorvalin-restore\"\r\n" +
      "set SORVALIN_RC=1\r\n" + "goto w2_next\r\n" + ":w2_copy_failed\r\n" +
      "echo NOT restored, the copy failed: \"" + p + "\"\r\n" + "goto w2_left\r\n" +
      ":w2_ren_failed\r\n" + "echo NOT restored, the rename failed: \"" + p + "\"\r\n" +
      ":w2_left\r\n" + "set SORVALIN_RC=1\r\n" + "if exist \"" + p +
      ".sorvalin-restore\" echo left behind, not the DLL: \"" + p + ".sorvalin-restore\"\r\n" +
      ":w2_next\r\n";
  // After the DLLs of the system directory, before the tail.
  const size_t second = restore.find(":f2_next\r\n");
  // ASSERT, because the position is used in the sum below and means nothing if the label is
  // missing.
  ASSERT_NE(std::string::npos, second);
  // The block must start right where the second DLL's lines end, with nothing between them.
  EXPECT_EQ(second + std::string(":f2_next\r\n").size(), restore.find(lines));
  // The tail must follow at once, so there is no block for another 32-bit copy after this one.
  EXPECT_EQ(0u, restore.compare(restore.find(lines) + lines.size(),
                                std::string("if not %SORVALIN_RC%==0").size(),
                                "if not %SORVALIN_RC%==0"));
  // The first DLL has no 32-bit copy, so restore.cmd must not mention a path for it in that
  // folder.
  EXPECT_EQ(std::string::npos, restore.find("SysWOW64\\kbdmra.dll"));
}

}  // namespace
