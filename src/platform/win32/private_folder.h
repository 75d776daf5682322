// The access list of the folders sorvalin-backup makes, in the security
// descriptor language: full control for SYSTEM and Administrators, passed
// on to files and folders inside; "P" protects it from the parent's entries.
#ifndef SORVALIN_PLATFORM_WIN32_PRIVATE_FOLDER_H
#define SORVALIN_PLATFORM_WIN32_PRIVATE_FOLDER_H

namespace os {
constexpr char kPrivateFolderAccess[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

#endif  // SORVALIN_PLATFORM_WIN32_PRIVATE_FOLDER_H
