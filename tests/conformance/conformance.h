// Helpers shared by the conformance tests.
#ifndef SORVALIN_TESTS_CONFORMANCE_CONFORMANCE_H
#define SORVALIN_TESTS_CONFORMANCE_CONFORMANCE_H

#include <string>

namespace conformance {

// Bytes of a literal, NULs included: Bytes("a\0b") has three.
template <unsigned N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Bytes as a readable C literal, so that a failure shows zeros, line ends and
// bytes above 127: "a\0b\r\n\xE9".
std::string Visible(const std::string& bytes);

// What a service finds in a buffer it did not write.
constexpr char kUnwritten = '#';
// How many bytes past the size a buffer is checked to stay unwritten.
constexpr unsigned kGuard = 8;

}  // namespace conformance

#endif  // SORVALIN_TESTS_CONFORMANCE_CONFORMANCE_H
