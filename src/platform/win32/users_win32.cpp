// The services of the report on users' language lists on Windows: HKEY_USERS
// opened with KEY_READ alone, names and text in their wide form, and the
// accounts of SIDs. The copies of profiles are profile_copies_win32.cpp's.
#include <windows.h>

#include <sddl.h>

#include "platform/backup_platform.h"
#include "platform/win32/wide.h"

namespace os {

long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExW(HKEY_USERS, Wide(subkey), 0, KEY_READ, &opened);
  *key = result == ERROR_SUCCESS ? opened : nullptr;
  return result;
}

long ReadValueNamed(KeyHandle key, const char16_t* name, unsigned long* type, unsigned char* data,
                    unsigned long* dataSize) {
  DWORD valueType = 0, size = *dataSize;
  LONG result =
      RegQueryValueExW(static_cast<HKEY>(key), Wide(name), nullptr, &valueType, data, &size);
  *type = valueType;
  *dataSize = size;
  return result;
}

long LookUpAccount(const char16_t* sidText, char16_t* name, unsigned long nameSize,
                   char16_t* domain, unsigned long domainSize) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(Wide(sidText), &sid)) return static_cast<long>(GetLastError());
  DWORD nameCount = nameSize, domainCount = domainSize;
  SID_NAME_USE use;
  BOOL found =
      LookupAccountSidW(nullptr, sid, Wide(name), &nameCount, Wide(domain), &domainCount, &use);
  long result = found ? kErrorSuccess : static_cast<long>(GetLastError());
  LocalFree(sid);
  return result;
}

}  // namespace os
