// Deleting registry keys below HKEY_LOCAL_MACHINE and files, through the seam.
#include <string>

#include "conformance.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

// A missing last name and a missing parent give the same code, so a caller need not tell the two
// apart.
TEST(DeleteMachineKey, MissingKeyIsNotFound) {
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Absent").c_str()), os::kErrorFileNotFound);
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Absent\\Below").c_str()),
            os::kErrorFileNotFound);
}

// Deletion does not recurse: one subkey is enough to refuse the call, and both the parent and the
// child must survive the refusal.
TEST(DeleteMachineKey, KeyWithSubkeysIsDenied) {
  ASSERT_TRUE(fixture::MakeKey("Parent\\Child"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Parent").c_str()), os::kErrorAccessDenied);
  EXPECT_TRUE(fixture::KeyExists("Parent"));
  EXPECT_TRUE(fixture::KeyExists("Parent\\Child"));
}

// Values, unlike subkeys, do not hold a key back; they go with it. The empty value name sets the
// key's default value, and the empty key name in the last check stands for the scratch key, which
// must remain.
TEST(DeleteMachineKey, KeyWithValuesIsDeleted) {
  ASSERT_TRUE(fixture::MakeKey("00000409"));
  ASSERT_TRUE(fixture::SetKeyValue("00000409", "Layout File", "KBDA.DLL"));
  ASSERT_TRUE(fixture::SetKeyValue("00000409", "Layout Text", "Alpha"));
  ASSERT_TRUE(fixture::SetKeyValue("00000409", "", "default"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("00000409").c_str()), os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("00000409"));
  EXPECT_TRUE(fixture::KeyExists(""));
}

TEST(DeleteMachineKey, EmptyKeyIsDeleted) {
  ASSERT_TRUE(fixture::MakeKey("Empty"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Empty").c_str()), os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("Empty"));
}

// Both components of the path differ in case from the names made, so the parent has to be matched
// without regard to case as well as the last name.
TEST(DeleteMachineKey, NameInAnotherCaseIsTheSameKey) {
  ASSERT_TRUE(fixture::MakeKey("Keyboard Layouts\\0000040C"));
  ASSERT_TRUE(fixture::SetKeyValue("Keyboard Layouts\\0000040C", "Layout File", "KBDF.DLL"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("keyboard layouts\\0000040c").c_str()),
            os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("Keyboard Layouts\\0000040C"));
  EXPECT_TRUE(fixture::KeyExists("Keyboard Layouts"));
}

// Names in code page 1252 whose letters differ in case alone, and names that
// differ in a letter. Each case's names are its own: a row's number comes
// first.
struct FoldCase {
  // The name the key or file is created under.
  const char* made;
  // The name the deletion is asked for.
  const char* named;
  // Whether named must reach what was made; if false, the deletion must fail and leave it in
  // place.
  bool same;
};

// No fixed distance between the cases passes every row: e9 to c9 is 20 hex, 9a to 8a is 10 and ff
// to 9f is 60, while f7 and d7 are 20 apart and still differ. The fourth and fifth rows check that
// an accent is not dropped in matching.
const FoldCase kFoldCases[] = {
    {"u\xe9", "U\xc9", true},                        // e acute
    {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f", true},  // s, oe, z caron; y diaeresis
    {"\xe0\xf0\xfe", "\xc0\xd0\xde", true},          // a grave, eth, thorn
    {"ue", "U\xc9", false},
    {"u\xe9", "UE", false},
    {"\xf7", "\xd7", false},  // division and multiplication signs
};

TEST(DeleteMachineKey, NameFoldedAboveAsciiIsTheSameKey) {
  int row = 0;
  for (const FoldCase& c : kFoldCases) {
    // The number keeps rows apart: the row for "ue" leaves its key behind, and without a number
    // the next row's "UE" would find and delete it.
    std::string number = std::to_string(row++);
    std::string made = "Fold\\" + number + c.made + "0010409";
    std::string named = "Fold\\" + number + c.named + "0010409";
    ASSERT_TRUE(fixture::MakeKey(made)) << conformance::Visible(made);
    ASSERT_TRUE(fixture::SetKeyValue(made, "Layout File", "KBDF.DLL"));
    EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath(named).c_str()),
              c.same ? os::kErrorSuccess : os::kErrorFileNotFound)
        << conformance::Visible(named);
    EXPECT_EQ(fixture::KeyExists(made), !c.same) << conformance::Visible(made);
  }
}

// Values and subkeys are separate sets of names, so a path ending in a value's name finds no key,
// and the key that holds the value stays.
TEST(DeleteMachineKey, ValueOfThatNameIsNotAKey) {
  ASSERT_TRUE(fixture::MakeKey("Holder"));
  ASSERT_TRUE(fixture::SetKeyValue("Holder", "Item", "1"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Holder\\Item").c_str()), os::kErrorFileNotFound);
  EXPECT_TRUE(fixture::KeyExists("Holder"));
}

// How a key path is read: empty names between backslashes vanish, a leading
// backslash is a bad path, blanks belong to the name, an empty path names the
// hive itself.
TEST(DeleteMachineKey, PathsAreReadAsByRegDeleteKeyA) {
  const long kErrorInvalidParameter = 87;
  const long kErrorBadPathname = 161;
  const struct {
    const char* created;  // null: nothing made
    std::string deleted;
    long result;
  } cases[] = {
      {nullptr, fixture::KeyPath("Parse\\Missing"), os::kErrorFileNotFound},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A\\B\\C"), os::kErrorFileNotFound},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A"), os::kErrorAccessDenied},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A\\\\B"), os::kErrorSuccess},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A\\B\\"), os::kErrorSuccess},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A\\B\\\\\\"), os::kErrorSuccess},
      {"Parse\\A\\B", "\\" + fixture::KeyPath("Parse\\A\\B"), kErrorBadPathname},
      {"Parse\\A\\B", fixture::KeyPath("Parse\\A\\B "), os::kErrorFileNotFound},
      {nullptr, "", os::kErrorAccessDenied},
  };
  // The rows run in order on one key. Those that succeed delete B, so each row that needs it makes
  // it again; after a refused row it is still there, and MakeKey must then succeed too. The last
  // rows delete nothing, which is why B exists after the loop.
  for (const auto& c : cases) {
    if (c.created) {
      ASSERT_TRUE(fixture::MakeKey(c.created));
    }
    EXPECT_EQ(os::DeleteMachineKey(c.deleted.c_str()), c.result) << c.deleted;
  }
  EXPECT_TRUE(fixture::KeyExists("Parse\\A\\B"));
  // Null is tried apart from the table, whose paths are std::string and cannot hold it.
  EXPECT_EQ(os::DeleteMachineKey(nullptr), kErrorInvalidParameter);
}

// "." and ".." are names like any other: never the key itself or its parent.
TEST(DeleteMachineKey, DotNamesAreOrdinaryKeys) {
  ASSERT_TRUE(fixture::MakeKey("Top\\Inner"));
  // Were ".." resolved, this would name Top and be denied for its subkey; "." would name Inner,
  // which is empty, and delete it. Not found rules out both.
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Top\\Inner\\..").c_str()),
            os::kErrorFileNotFound);
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Top\\Inner\\.").c_str()),
            os::kErrorFileNotFound);
  // Once a key really named ".." exists, the same path deletes that key and leaves Inner, its
  // parent.
  ASSERT_TRUE(fixture::MakeKey("Top\\Inner\\.."));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Top\\Inner\\..").c_str()), os::kErrorSuccess);
  EXPECT_TRUE(fixture::KeyExists("Top\\Inner"));
}

TEST(RemoveFile, NormalFileIsGone) {
  ASSERT_TRUE(fixture::MakeFile("kbda.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("kbda.dll").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("kbda.dll"));
}

TEST(RemoveFile, NameInAnotherCaseIsTheSameFile) {
  ASSERT_TRUE(fixture::MakeFile("KBDB.DLL", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("kbdb.dll").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("KBDB.DLL"));
}

TEST(RemoveFile, NameFoldedAboveAsciiIsTheSameFile) {
  int row = 0;
  for (const FoldCase& c : kFoldCases) {
    std::string number = std::to_string(row++);
    std::string made = number + "kbd" + c.made + ".dll";
    std::string named = number + "KBD" + c.named + ".DLL";
    ASSERT_TRUE(fixture::MakeFile(made, "MZ")) << conformance::Visible(made);
    // Only zero or nonzero is compared, since the seam's failure value for files is not fixed
    // here.
    EXPECT_EQ(os::RemoveFile(fixture::FilePath(named).c_str()) == 0, c.same)
        << conformance::Visible(named);
    EXPECT_EQ(fixture::FileExists(made), !c.same) << conformance::Visible(made);
  }
}

TEST(RemoveFile, TrailingDotNamesTheSameFile) {
  ASSERT_TRUE(fixture::MakeFile("kbdc.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("kbdc.dll.").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("kbdc.dll"));
  // A dot followed by a blank checks that a mixed tail is dropped whole, not just one kind of
  // character.
  ASSERT_TRUE(fixture::MakeFile("kbdc2.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("kbdc2.dll. ").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("kbdc2.dll"));
}

// The second path fails at its folder, the first at the file itself.
TEST(RemoveFile, MissingFileFails) {
  EXPECT_NE(os::RemoveFile(fixture::FilePath("absent.dll").c_str()), 0);
  EXPECT_NE(os::RemoveFile(fixture::FilePath("absent\\kbda.dll").c_str()), 0);
}

TEST(RemoveFile, ReadOnlyFileStays) {
  ASSERT_TRUE(fixture::MakeFile("kbdr.dll", "MZ"));
  ASSERT_TRUE(fixture::MakeReadOnly("kbdr.dll"));
  EXPECT_NE(os::RemoveFile(fixture::FilePath("kbdr.dll").c_str()), 0);
  EXPECT_TRUE(fixture::FileExists("kbdr.dll"));
}

// FileExists also answers for folders, so the last check shows that neither spelling, with or
// without the closing backslash, removed it.
TEST(RemoveFile, FolderStays) {
  ASSERT_TRUE(fixture::MakeFolder("kbdd.dll"));
  EXPECT_NE(os::RemoveFile(fixture::FilePath("kbdd.dll").c_str()), 0);
  EXPECT_NE(os::RemoveFile(fixture::FilePath("kbdd.dll\\").c_str()), 0);
  EXPECT_TRUE(fixture::FileExists("kbdd.dll"));
}

TEST(RemoveFile, RelativePathsStartAtTheCurrentDirectory) {
  ASSERT_TRUE(fixture::MakeFile("kbdf.dll", "MZ"));
  ASSERT_TRUE(fixture::MakeFile("kbdg.dll", "MZ"));
  ASSERT_TRUE(fixture::EnterScratchFolder());
  EXPECT_EQ(os::RemoveFile(".\\kbdf.dll"), 0);
  // No folder d is made here: "d\.." has to cancel out in the text of the path, before anything is
  // looked up.
  EXPECT_EQ(os::RemoveFile("d\\..\\KBDG.DLL"), 0);
  // Only EXPECT checks stand between entering and leaving, because a failed ASSERT would return at
  // once and leave later tests in the scratch folder.
  fixture::LeaveScratchFolder();
  EXPECT_FALSE(fixture::FileExists("kbdf.dll"));
  EXPECT_FALSE(fixture::FileExists("kbdg.dll"));
}

TEST(RemoveFile, FileInASubfolderIsGone) {
  ASSERT_TRUE(fixture::MakeFolder("Sub"));
  ASSERT_TRUE(fixture::MakeFile("Sub\\kbde.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("sub\\KBDE.dll").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("Sub\\kbde.dll"));
  EXPECT_TRUE(fixture::FileExists("Sub"));
}

}  // namespace
