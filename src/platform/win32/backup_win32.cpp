// The services of sorvalin-backup on Windows. Registry keys are read with the
// wide ("W") services: the 8-bit forms would turn text outside the ANSI code
// page into other text, and a string value's data of odd length would not
// come back as it is stored.
#include <windows.h>

#include <sddl.h>

#include "platform/backup_platform.h"
#include "platform/win32/private_folder.h"
#include "platform/win32/wide.h"

namespace os {

namespace {

// CreateFileA of path with this access, sharing and disposition: the handle,
// or null with the result code in *error.
FileHandle OpenWith(const char* path, DWORD access, DWORD share, DWORD disposition, long* error) {
  HANDLE file =
      CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = static_cast<long>(GetLastError());
    return nullptr;
  }
  *error = kErrorSuccess;
  return file;
}

}  // namespace

void GetLocalTimeNow(LocalTime* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  time->year = now.wYear;
  time->month = now.wMonth;
  time->day = now.wDay;
  time->hour = now.wHour;
  time->minute = now.wMinute;
  time->second = now.wSecond;
}

// A failed attribute query is sorted by its error: a name that cannot exist, a file or folder that
// is absent, or anything else, such as denied access, which leaves the kind unknown rather than
// missing.
int GetPathKind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_NAME) return kPathNoSuchName;
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? kPathMissing : kPathUnknown;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kPathFolder : kPathFile;
}

long MakePrivateFolder(const char* path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kPrivateFolderAccess, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return static_cast<long>(GetLastError());
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  long result =
      CreateDirectoryA(path, &attributes) ? kErrorSuccess : static_cast<long>(GetLastError());
  LocalFree(descriptor);
  return result;
}

long CopyFileNew(const char* from, const char* to) {
  return CopyFileA(from, to, TRUE) ? kErrorSuccess : static_cast<long>(GetLastError());
}

FileHandle CreateNewFile(const char* path, long* error) {
  return OpenWith(path, GENERIC_WRITE, 0, CREATE_NEW, error);
}

long WriteToFile(FileHandle file, const void* bytes, unsigned count) {
  DWORD written = 0;
  if (!WriteFile(static_cast<HANDLE>(file), bytes, count, &written, nullptr)) {
    return static_cast<long>(GetLastError());
  }
  // A write can succeed and still be short, as on a full disk; that counts as a failure too.
  return written == count ? 0 : ERROR_WRITE_FAULT;
}

long CloseFile(FileHandle file) {
  return CloseHandle(static_cast<HANDLE>(file)) ? kErrorSuccess : static_cast<long>(GetLastError());
}

bool AnsiToWide(const char* text, char16_t* wide, unsigned size, unsigned* length) {
  // The length -1 takes in the terminator, so "abc" gives a count of 4 and a length of 3. Bytes
  // that are invalid in the code page, or a buffer that is too small, give 0 and so false.
  int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, Wide(wide),
                                  static_cast<int>(size));
  if (count <= 0) return false;
  *length = static_cast<unsigned>(count - 1);
  return true;
}

long OpenMachineKeyToRead(const char16_t* subkey, KeyHandle* key) {
  HKEY opened = nullptr;
  // Registry calls return their error code directly; GetLastError is not used for them. An opened
  // key belongs to the caller, who ends it with CloseKey.
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(subkey), 0, KEY_READ, &opened);
  *key = result == ERROR_SUCCESS ? opened : nullptr;
  return result;
}

long QueryKeyInfo(KeyHandle key, KeyInfo* info) {
  DWORD subkeys = 0, values = 0, longestName = 0, longestData = 0;
  FILETIME written = {0, 0};
  LONG result =
      RegQueryInfoKeyW(static_cast<HKEY>(key), nullptr, nullptr, nullptr, &subkeys, nullptr,
                       nullptr, &values, &longestName, &longestData, nullptr, &written);
  info->subkeys = subkeys;
  info->values = values;
  info->longestName = longestName;
  info->longestData = longestData;
  info->lastWrite =
      static_cast<unsigned long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
  return result;
}

// Both sizes go in as capacities and come out as lengths, so they must be set again before each
// call. The name's capacity counts the terminator in characters, its length does not; the data is
// counted in bytes. An index past the last value returns ERROR_NO_MORE_ITEMS.
long ReadValueAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* nameLength,
                 unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  DWORD nameCount = *nameLength, valueType = 0, size = *dataSize;
  LONG result = RegEnumValueW(static_cast<HKEY>(key), index, Wide(name), &nameCount, nullptr,
                              &valueType, data, &size);
  *nameLength = nameCount;
  *type = valueType;
  *dataSize = size;
  return result;
}

void CloseKey(KeyHandle key) { RegCloseKey(static_cast<HKEY>(key)); }

long FlushFile(FileHandle file) {
  return FlushFileBuffers(static_cast<HANDLE>(file)) ? kErrorSuccess
                                                     : static_cast<long>(GetLastError());
}

FileHandle OpenFileToFlush(const char* path, long* error) {
  return OpenWith(path, GENERIC_WRITE, 0, OPEN_EXISTING, error);
}

long CutFile(FileHandle file, unsigned long long length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(static_cast<HANDLE>(file), at, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(static_cast<HANDLE>(file))) {
    return static_cast<long>(GetLastError());
  }
  return kErrorSuccess;
}

bool DescribeError(long code, char16_t* wide, unsigned size, unsigned* length) {
  DWORD count =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, Wide(wide), static_cast<DWORD>(size), nullptr);
  if (count == 0 || count >= size) return false;
  *length = count;
  return true;
}

long RenameNew(const char* from, const char* to) {
  return MoveFileA(from, to) ? kErrorSuccess : static_cast<long>(GetLastError());
}

// Calls found for each matching folder, which includes "." and ".." when the pattern matches them.
// The name lies in entry, which the next step overwrites, so a callback must copy what it keeps.
long ForEachFolder(const char* pattern, void (*found)(const char* name, void* context),
                   void* context) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // No match is an empty result, not an error; a missing parent folder still comes back as an
    // error.
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<long>(error);
  }
  long result = 0;
  for (;;) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) found(entry.cFileName, context);
    if (!FindNextFileA(find, &entry)) {
      // The error is read before FindClose can change it; running out of entries is the normal
      // end.
      DWORD error = GetLastError();
      result = error == ERROR_NO_MORE_FILES ? 0 : static_cast<long>(error);
      break;
    }
  }
  FindClose(find);
  return result;
}

long FindListedName(const char16_t* path, char16_t* name, unsigned* length) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(path), &found);
  if (search == INVALID_HANDLE_VALUE) return static_cast<long>(GetLastError());
  FindClose(search);
  static_assert(sizeof found.cFileName / sizeof found.cFileName[0] == kListedNameSize,
                "the listed name's buffer");
  unsigned count = 0;
  while (count < kListedNameSize - 1 && found.cFileName[count] != L'\0') {
    name[count] = static_cast<char16_t>(found.cFileName[count]);
    ++count;
  }
  name[count] = u'\0';
  *length = count;
  return kErrorSuccess;
}

bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size) {
  // WideCharToMultiByte rejects a length of zero, so empty text is handled apart.
  if (length == 0) {
    if (size == 0) return false;
    text[0] = '\0';
    return true;
  }
  BOOL usedDefault = FALSE;
  int count =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, Wide(wide), static_cast<int>(length), text,
                          static_cast<int>(size), nullptr, &usedDefault);
  // Text that would need a substitute character is refused rather than altered. With an explicit
  // length no terminator is written, so count must stay below size: three bytes need a buffer of
  // four.
  if (count <= 0 || usedDefault || static_cast<unsigned>(count) >= size) return false;
  text[count] = '\0';
  return true;
}

bool SameKeyName(const char16_t* a, unsigned aLength, const char16_t* b, unsigned bLength) {
  return CompareStringOrdinal(Wide(a), static_cast<int>(aLength), Wide(b),
                              static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

long OpenSubkeyToRead(KeyHandle parent, const char16_t* name, KeyHandle* key) {
  HKEY opened = nullptr;
  LONG result = RegOpenKeyExW(static_cast<HKEY>(parent), Wide(name), 0, KEY_READ, &opened);
  *key = result == ERROR_SUCCESS ? opened : nullptr;
  return result;
}

// As in ReadValueAt, length goes in as a capacity with the terminator and comes out without it.
long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* length) {
  DWORD count = *length;
  LONG result = RegEnumKeyExW(static_cast<HKEY>(key), index, Wide(name), &count, nullptr, nullptr,
                              nullptr, nullptr);
  *length = count;
  return result;
}

FileHandle OpenFileToRead(const char* path, long* error) {
  return OpenWith(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error);
}

long ReadFromFile(FileHandle file, void* bytes, unsigned size, unsigned* count) {
  DWORD read = 0;
  BOOL done = ReadFile(static_cast<HANDLE>(file), bytes, size, &read, nullptr);
  *count = read;
  return done ? kErrorSuccess : static_cast<long>(GetLastError());
}

}  // namespace os
