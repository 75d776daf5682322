// The services sorvalin-backup needs beyond those of platform.h: the local
// time, what a path names, folders made for SYSTEM and Administrators only,
// file copies and writes, and reading registry keys in their wide (UTF-16)
// form, so that no name or text is converted on the way and no byte of a
// value's data is lost; then flushing a file, renaming one without replacing
// anything, and listing folders; for the checks before sorvalin.exe runs,
// the 32-bit system folder and the texts of a file's version resource.
//
// Behind it: win32/ (the real services) and double/ (the test double,
// which records each call). The emulated machine has none of them: the
// companion is a Windows program.
#ifndef SORVALIN_PLATFORM_BACKUP_PLATFORM_H
#define SORVALIN_PLATFORM_BACKUP_PLATFORM_H

#include "platform/error_codes.h"

namespace os {

// Value types that matter here; any other type is kept as its number.
constexpr unsigned long kRegSz = 1;
constexpr unsigned long kRegExpandSz = 2;
constexpr unsigned long kRegBinary = 3;
constexpr unsigned long kRegDword = 4;
constexpr unsigned long kRegMultiSz = 7;

// GetLocalTime.
struct LocalTime {
  unsigned year;
  unsigned month;
  unsigned day;
  unsigned hour;
  unsigned minute;
  unsigned second;
};
void GetLocalTimeNow(LocalTime* time);

// What a path names (GetFileAttributesA): nothing, a file, a folder, or
// something that cannot be told (the attributes cannot be read); or a name
// that no file can have (ERROR_INVALID_NAME).
constexpr int kPathMissing = 0;
constexpr int kPathFile = 1;
constexpr int kPathFolder = 2;
constexpr int kPathUnknown = 3;
constexpr int kPathNoSuchName = 4;
int GetPathKind(const char* path);

// CreateDirectoryA with a security descriptor whose access list grants
// SYSTEM and Administrators full control, passes that on to what is made
// inside, and takes nothing from the parent. A result code:
// kErrorAlreadyExists when the name is taken, and nothing is written then.
long MakePrivateFolder(const char* path);

// CopyFileA(from, to, fail if to exists): a result code.
long CopyFileNew(const char* from, const char* to);

// A file made new for writing (CreateFileA, CREATE_NEW); null on failure,
// with the result code in *error.
using FileHandle = void*;
FileHandle CreateNewFile(const char* path, long* error);
// WriteFile of all count bytes: a result code.
long WriteToFile(FileHandle file, const void* bytes, unsigned count);
// CloseHandle: a result code.
long CloseFile(FileHandle file);

// MultiByteToWideChar from the ANSI code page, refusing what it cannot
// convert. True with the length in *length when text and its terminator fit
// size units; false otherwise.
bool AnsiToWide(const char* text, char16_t* wide, unsigned size, unsigned* length);

// RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, KEY_READ): a result code.
using KeyHandle = void*;
long OpenMachineKeyToRead(const char16_t* subkey, KeyHandle* key);

// RegQueryInfoKeyW: counts of subkeys and values, the longest value name in
// characters (without its terminator), the longest value data in bytes, and
// the time of the key's last write (its FILETIME as one number).
struct KeyInfo {
  unsigned long subkeys;
  unsigned long values;
  unsigned long longestName;
  unsigned long longestData;
  unsigned long long lastWrite;
};
long QueryKeyInfo(KeyHandle key, KeyInfo* info);

// The longest value name the registry holds, in characters with its
// terminator.
constexpr unsigned long kValueNameSize = 16384;

// RegEnumValueW: the value at index. *nameLength gives the name buffer's size
// in characters and receives the name's length; *dataSize gives the data
// buffer's size in bytes and receives the data's. A result code
// (kErrorNoMoreItems past the last value, kErrorMoreData when a buffer is
// too small).
long ReadValueAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* nameLength,
                 unsigned long* type, unsigned char* data, unsigned long* dataSize);

// RegCloseKey.
void CloseKey(KeyHandle key);

// FlushFileBuffers: what was written reaches the disk. A result code.
long FlushFile(FileHandle file);
// A file that exists opened for writing (CreateFileA, GENERIC_WRITE,
// OPEN_EXISTING), so that it can be flushed; null on failure, with the
// result code in *error. CloseFile closes it.
FileHandle OpenFileToFlush(const char* path, long* error);
// SetFilePointerEx to length, then SetEndOfFile: the file is cut back to
// its first length bytes, and the next write goes there. A result code.
long CutFile(FileHandle file, unsigned long long length);

// FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)
// of a result code: the system's text for it. Into wide (size units, with
// its terminator) and its length in *length; false when the system has no
// text for it or the text does not fit.
bool DescribeError(long code, char16_t* wide, unsigned size, unsigned* length);

// MoveFileA(from, to), which never replaces: kErrorAlreadyExists when to is
// taken. A result code.
long RenameNew(const char* from, const char* to);

// FindFirstFileA and FindNextFileA over pattern: found gets the name of each
// folder that matches (never a file). A result code; none found is 0.
long ForEachFolder(const char* pattern, void (*found)(const char* name, void* context),
                   void* context);
// FindFirstFileW of path, a name without wildcards: the name under which its
// folder lists the file (cFileName), whatever spelling path gives it (a
// short name, another case, trailing dots), into name (kListedNameSize
// units), with its length in *length. A result code.
constexpr unsigned kListedNameSize = 260;
long FindListedName(const char16_t* path, char16_t* name, unsigned* length);

// WideCharToMultiByte to the ANSI code page, with no best-fit character:
// true when each of the length units has a character of its own in the code
// page and the text and its terminator fit size bytes; false otherwise.
bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size);

// CompareStringOrdinal(a, b, ignoring case): whether a and b are one key's
// name, as the registry compares them.
bool SameKeyName(const char16_t* a, unsigned aLength, const char16_t* b, unsigned bLength);

// RegOpenKeyExW(parent, name, KEY_READ): a result code.
long OpenSubkeyToRead(KeyHandle parent, const char16_t* name, KeyHandle* key);

// RegEnumKeyExW: the name of the subkey at index, as the key lists it.
// *length gives the buffer's size in characters and receives the name's
// length. A result code (kErrorNoMoreItems past the last subkey,
// kErrorMoreData when the buffer is too small).
long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* length);

// A file opened for reading (CreateFileA, OPEN_EXISTING); null on failure,
// with the result code in *error. CloseFile closes it.
FileHandle OpenFileToRead(const char* path, long* error);
// ReadFile of up to size bytes; *count receives how many were read (0 at
// the end). A result code.
long ReadFromFile(FileHandle file, void* bytes, unsigned size, unsigned* count);

// What the report on users' language lists reads beside ReadSubkeyNameAt and
// WideToAnsi: the hives loaded under HKEY_USERS, their keys and values, and
// the accounts of their SIDs. Keys are opened with KEY_READ, never loaded,
// made or changed.

// RegOpenKeyExW(HKEY_USERS, subkey, KEY_READ): a result code. An empty
// subkey opens HKEY_USERS itself.
long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key);

// RegQueryValueExW: the value of that name (without regard to case), as
// ReadValueAt gives it. A result code (kErrorFileNotFound when there is none).
long ReadValueNamed(KeyHandle key, const char16_t* name, unsigned long* type, unsigned char* data,
                    unsigned long* dataSize);

// The account of a SID written as text (ConvertStringSidToSidW, then
// LookupAccountSidW): its name and domain, each with its terminator within
// its size in characters. A result code: kErrorNoneMapped when the SID has no
// account, another code when the text is no SID or a name does not fit.
long LookUpAccount(const char16_t* sid, char16_t* name, unsigned long nameSize, char16_t* domain,
                   unsigned long domainSize);

// The checks before sorvalin.exe runs: where the 32-bit copies of system
// files stand, and who made a file, by its version resource. Both only read.

// GetSystemWow64DirectoryW: the 32-bit system folder (C:\WINDOWS\SysWOW64)
// into path (size units, with its terminator), its length in *length. A
// result code: kErrorCallNotImplemented where there is none (32-bit
// Windows), kErrorInsufficientBuffer when it does not fit.
long GetWow64DirectoryPath(char16_t* path, unsigned size, unsigned* length);

// The text called name (u"CompanyName", u"ProductName") in the version
// resource of the file at path, in its first language
// (GetFileVersionInfoSizeW, GetFileVersionInfoW, then VerQueryValueW of
// \VarFileInfo\Translation and of \StringFileInfo\<language>\<name>),
// into text (size units, with its terminator), its length in *length. A
// result code: kErrorResourceTypeNotFound when the file has no version
// resource (a file that is no program image has none),
// kErrorResourceNameNotFound when the resource holds no such text,
// kErrorMoreData when it does not fit.
long ReadVersionText(const char16_t* path, const char16_t* name, char16_t* text, unsigned size,
                     unsigned* length);

}  // namespace os

#endif  // SORVALIN_PLATFORM_BACKUP_PLATFORM_H
