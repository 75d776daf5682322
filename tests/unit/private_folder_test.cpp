// The security descriptor of the folders sorvalin-backup makes, as Windows
// reads its text. (Wine keeps no descriptor given to CreateDirectoryA, so
// the folder itself cannot be read back here.)
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include "platform/win32/private_folder.h"

namespace {

TEST(PrivateFolder, OnlySystemAndAdministratorsInheritingNothing) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      os::kPrivateFolderAccess, SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(0, control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  ASSERT_TRUE(present && list != nullptr);
  ASSERT_EQ(2, list->AceCount);
  const WELL_KNOWN_SID_TYPE owners[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
  for (DWORD i = 0; i < 2; ++i) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    ASSERT_TRUE(GetAce(list, i, reinterpret_cast<void**>(&entry)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, entry->Header.AceType);
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry->Header.AceFlags);
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), entry->Mask);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(owners[i], nullptr, sid, &size));
    EXPECT_TRUE(EqualSid(sid, &entry->SidStart)) << i;
  }
  LocalFree(descriptor);
}

}  // namespace
