// The services of the checks before sorvalin.exe runs on Windows: the 32-bit
// system folder, and the texts of a file's version resource (VERSION.dll),
// read into a buffer of this layer's own.
#include <windows.h>

#include "platform/backup_platform.h"
#include "platform/win32/wide.h"

namespace os {

namespace {

// The version resource of the file being checked; a larger one is not read.
constexpr DWORD kVersionDataSize = 1u << 16;
unsigned char VersionData[kVersionDataSize];

// What the version services answer for a file without a version resource,
// or one that is no program image at all, is the one code for none.
long VersionError(DWORD error) {
  switch (error) {
    case ERROR_RESOURCE_DATA_NOT_FOUND:
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
    case ERROR_RESOURCE_NAME_NOT_FOUND:
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
      return kErrorResourceTypeNotFound;
    default:
      return static_cast<long>(error);
  }
}

// "\StringFileInfo\<language><code page>\<name>" into query (size units):
// false when it does not fit.
bool StringQuery(wchar_t* query, unsigned size, const char16_t* name) {
  unsigned language = 0x0409, codePage = 0x04B0;
  void* found = nullptr;
  UINT foundSize = 0;
  if (VerQueryValueW(VersionData, L"\\VarFileInfo\\Translation", &found, &foundSize) &&
      foundSize >= 2 * sizeof(WORD)) {
    language = static_cast<const WORD*>(found)[0];
    codePage = static_cast<const WORD*>(found)[1];
  }
  const wchar_t head[] = L"\\StringFileInfo\\";
  const wchar_t digits[] = L"0123456789abcdef";
  unsigned used = 0;
  for (const wchar_t* c = head; *c != L'\0' && used < size; ++c) query[used++] = *c;
  const unsigned both = language << 16 | codePage;
  for (int shift = 28; shift >= 0 && used < size; shift -= 4) {
    query[used++] = digits[(both >> shift) & 0xF];
  }
  if (used < size) query[used++] = L'\\';
  for (; *name != u'\0' && used < size; ++name) query[used++] = static_cast<wchar_t>(*name);
  if (used >= size) return false;
  query[used] = L'\0';
  return true;
}

}  // namespace

long GetWow64DirectoryPath(char16_t* path, unsigned size, unsigned* length) {
  UINT count = GetSystemWow64DirectoryW(Wide(path), size);
  if (count == 0) return static_cast<long>(GetLastError());
  if (count >= size) return kErrorInsufficientBuffer;
  *length = count;
  return kErrorSuccess;
}

long ReadVersionText(const char16_t* path, const char16_t* name, char16_t* text, unsigned size,
                     unsigned* length) {
  DWORD ignored = 0;
  DWORD needed = GetFileVersionInfoSizeW(Wide(path), &ignored);
  if (needed == 0) return VersionError(GetLastError());
  if (needed > kVersionDataSize) return kErrorMoreData;
  if (!GetFileVersionInfoW(Wide(path), 0, needed, VersionData)) {
    return VersionError(GetLastError());
  }
  wchar_t query[128];
  if (!StringQuery(query, sizeof query / sizeof query[0], name)) return kErrorInvalidParameter;
  void* found = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(VersionData, query, &found, &units)) return kErrorResourceNameNotFound;
  const wchar_t* value = static_cast<const wchar_t*>(found);
  unsigned count = 0;
  while (count < units && value[count] != L'\0') ++count;
  if (count + 1 > size) return kErrorMoreData;
  for (unsigned i = 0; i < count; ++i) text[i] = static_cast<char16_t>(value[i]);
  text[count] = u'\0';
  *length = count;
  return kErrorSuccess;
}

}  // namespace os
