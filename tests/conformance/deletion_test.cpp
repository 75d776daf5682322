// Deleting registry keys below HKEY_LOCAL_MACHINE and files, through the seam.
#include <string>

#include "fixture.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

TEST(DeleteMachineKey, MissingKeyIsNotFound) {
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Absent").c_str()), os::kErrorFileNotFound);
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Absent\\Below").c_str()),
            os::kErrorFileNotFound);
}

TEST(DeleteMachineKey, KeyWithSubkeysIsDenied) {
  ASSERT_TRUE(fixture::MakeKey("Parent\\Child"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Parent").c_str()), os::kErrorAccessDenied);
  EXPECT_TRUE(fixture::KeyExists("Parent"));
  EXPECT_TRUE(fixture::KeyExists("Parent\\Child"));
}

TEST(DeleteMachineKey, KeyWithValuesIsDeleted) {
  ASSERT_TRUE(fixture::MakeKey("00000409"));
  ASSERT_TRUE(fixture::SetKeyValue("00000409", "Layout File", "KBDA.DLL"));
  ASSERT_TRUE(fixture::SetKeyValue("00000409", "Layout Text", "Alpha"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("00000409").c_str()), os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("00000409"));
}

TEST(DeleteMachineKey, EmptyKeyIsDeleted) {
  ASSERT_TRUE(fixture::MakeKey("Empty"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Empty").c_str()), os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("Empty"));
}

TEST(DeleteMachineKey, NameInAnotherCaseIsTheSameKey) {
  ASSERT_TRUE(fixture::MakeKey("Keyboard Layouts\\0000040C"));
  ASSERT_TRUE(fixture::SetKeyValue("Keyboard Layouts\\0000040C", "Layout File", "KBDF.DLL"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("keyboard layouts\\0000040c").c_str()),
            os::kErrorSuccess);
  EXPECT_FALSE(fixture::KeyExists("Keyboard Layouts\\0000040C"));
  EXPECT_TRUE(fixture::KeyExists("Keyboard Layouts"));
}

TEST(DeleteMachineKey, ValueOfThatNameIsNotAKey) {
  ASSERT_TRUE(fixture::MakeKey("Holder"));
  ASSERT_TRUE(fixture::SetKeyValue("Holder", "Item", "1"));
  EXPECT_EQ(os::DeleteMachineKey(fixture::KeyPath("Holder\\Item").c_str()), os::kErrorFileNotFound);
  EXPECT_TRUE(fixture::KeyExists("Holder"));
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

TEST(RemoveFile, TrailingDotNamesTheSameFile) {
  ASSERT_TRUE(fixture::MakeFile("kbdc.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("kbdc.dll.").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("kbdc.dll"));
}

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

TEST(RemoveFile, FolderStays) {
  ASSERT_TRUE(fixture::MakeFolder("kbdd.dll"));
  EXPECT_NE(os::RemoveFile(fixture::FilePath("kbdd.dll").c_str()), 0);
  EXPECT_TRUE(fixture::FileExists("kbdd.dll"));
}

TEST(RemoveFile, FileInASubfolderIsGone) {
  ASSERT_TRUE(fixture::MakeFolder("Sub"));
  ASSERT_TRUE(fixture::MakeFile("Sub\\kbde.dll", "MZ"));
  EXPECT_EQ(os::RemoveFile(fixture::FilePath("sub\\KBDE.dll").c_str()), 0);
  EXPECT_FALSE(fixture::FileExists("Sub\\kbde.dll"));
  EXPECT_TRUE(fixture::FileExists("Sub"));
}

}  // namespace
