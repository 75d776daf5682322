// The test double's open handles and its record of calls, shared by the
// services of platform.h and backup_platform.h; machine.cpp holds them.
#ifndef SORVALIN_PLATFORM_DOUBLE_HANDLES_H
#define SORVALIN_PLATFORM_DOUBLE_HANDLES_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/double/machine.h"

namespace test_double {

// An open key: its hive and its path as the hive spells it.
struct OpenKeyEntry {
  Hive* hive;
  std::u16string path;
};

// Files open for writing (handle number to path), files open for reading
// (to path and the offset reached), and open keys.
std::map<std::intptr_t, std::string>& OpenFiles();
std::map<std::intptr_t, std::pair<std::string, size_t>>& ReadFiles();
std::map<std::intptr_t, OpenKeyEntry>& OpenKeys();
std::intptr_t NextHandle();

// Records a call of service with its arguments; the record stays valid
// until the next call is recorded. Answered sets its answer and returns it.
Call& Record(const char* service, std::vector<std::string> arguments = {});
template <typename T>
T Answered(Call& call, T answer) {
  call.answer = static_cast<long>(answer);
  return answer;
}
// A handle answered with the code error.
inline void* AnsweredHandle(Call& call, void* handle, long error) {
  call.answer = error;
  return handle;
}

}  // namespace test_double

#endif  // SORVALIN_PLATFORM_DOUBLE_HANDLES_H
