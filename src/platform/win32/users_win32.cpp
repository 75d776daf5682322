// The services of the report on users' language lists on Windows: HKEY_USERS
// opened with KEY_READ alone, names and text in their wide form, and the
// accounts of SIDs. No hive is loaded.
#include <windows.h>

#include <sddl.h>

#include "platform/backup_platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace os {

namespace {

wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExW(HKEY_USERS, Wide(subkey), 0, KEY_READ, &opened);
  *key = result == ERROR_SUCCESS ? opened : nullptr;
  return result;
}

long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name,
                      unsigned long* nameLength) {
  DWORD count = *nameLength;
  LONG result = RegEnumKeyExW(static_cast<HKEY>(key), index, Wide(name), &count, nullptr, nullptr,
                              nullptr, nullptr);
  *nameLength = count;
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
  long result = found ? 0 : static_cast<long>(GetLastError());
  LocalFree(sid);
  return result;
}

bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size) {
  if (size == 0 || length >= size || length > 0x7FFFFFFFu) return false;
  if (length == 0) {
    text[0] = '\0';
    return true;
  }
  BOOL usedDefault = FALSE;
  int count =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Wide(wide), static_cast<int>(length), text,
                          static_cast<int>(size - 1), nullptr, &usedDefault);
  if (count <= 0 || usedDefault) return false;
  text[count] = '\0';
  return true;
}

}  // namespace os
