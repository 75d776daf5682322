// The entry point of the test suites in the Windows build.
//
// Standard output is in text mode there, so every line GoogleTest prints ends
// in CR LF. CTest's discovery reads the list of tests line by line and would
// keep the CR in each suite's name; while listing, standard output is
// switched to binary mode. Test runs keep the text mode a program has.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      std::fflush(stdout);
      _setmode(_fileno(stdout), _O_BINARY);
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
