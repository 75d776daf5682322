// The two services that delete, in a file of their own, so that a program
// that deletes nothing links neither.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace os {

int RemoveFile(const char* path) { return std::remove(path); }

long DeleteMachineKey(const char* subkey) { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey); }

}  // namespace os
