// Sets up the scratch machine once per test program, before the first seam
// call, and removes it at the end.
#include <cstdio>
#include <string>

#include "conformance.h"
#include "fixture.h"
#include "gtest/gtest.h"

namespace conformance {

std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\0') {
      shown += "\\0";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

namespace {

class MachineEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::SetUpMachine()) << "cannot build the scratch machine";
  }
  void TearDown() override { fixture::TearDownMachine(); }
};

testing::Environment* const machine_environment =
    testing::AddGlobalTestEnvironment(new MachineEnvironment);

}  // namespace
}  // namespace conformance
