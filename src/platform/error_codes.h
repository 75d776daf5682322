// Win32 result codes, as the system gives them: the one place each is named.
// Every layer (the program, the companion, the emulated machine and the
// test double) compares and reports codes by these names only.
#ifndef SORVALIN_PLATFORM_ERROR_CODES_H
#define SORVALIN_PLATFORM_ERROR_CODES_H

namespace os {

constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorPathNotFound = 3;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorBadFormat = 11;  // not a program image
constexpr long kErrorInvalidData = 13;
constexpr long kErrorSharingViolation = 32;
constexpr long kErrorLockViolation = 33;
constexpr long kErrorFileExists = 80;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorDiskFull = 112;
constexpr long kErrorCallNotImplemented = 120;
constexpr long kErrorBadPathname = 161;
constexpr long kErrorInsufficientBuffer = 122;
constexpr long kErrorInvalidName = 123;
constexpr long kErrorDirNotEmpty = 145;
constexpr long kErrorAlreadyExists = 183;
constexpr long kErrorBadExeFormat = 193;
// ERROR_FILENAME_EXCED_RANGE: the one code for a path that does not fit.
constexpr long kErrorFilenameExcedRange = 206;
constexpr long kErrorMoreData = 234;
constexpr long kErrorNoMoreItems = 259;
constexpr long kErrorDirectory = 267;         // a file where a folder was named
constexpr long kErrorStoppedOnSymlink = 681;  // a folder that is a link, not listed
constexpr long kErrorBadDb = 1009;            // a file that is no hive
constexpr long kErrorKeyDeleted = 1018;       // the open key was deleted
constexpr long kErrorIoDevice = 1117;
constexpr long kErrorNotAllAssigned = 1300;
constexpr long kErrorPrivilegeNotHeld = 1314;
constexpr long kErrorNoneMapped = 1332;
constexpr long kErrorResourceDataNotFound = 1812;
constexpr long kErrorResourceTypeNotFound = 1813;
constexpr long kErrorResourceNameNotFound = 1814;

}  // namespace os

#endif  // SORVALIN_PLATFORM_ERROR_CODES_H
