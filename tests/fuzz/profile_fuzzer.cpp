// Reads any bytes as a profile file with the emulated GetPrivateProfileStringA,
// into a buffer that ends exactly where its heap block ends, and checks the
// result against what the service promises: nothing written past size, the
// count below size with a zero where it points, lists of names closed by zeros
// and a second zero, and a list that does not fit cut to size - 2. An ANSI or
// UTF-8 file must also answer exactly as the same text written as UTF-16, and
// a UTF-16 file of odd length exactly as the same file with the zero high half
// of its last character written out (so the UTF-16 form of a text whose last
// character is below U+0100 also answers without its last byte). A lookup of a
// value made after a key list of its section, as a file's lookups follow its
// list and are answered from what the list kept, must answer exactly as the
// same lookup alone: the lookup asked for, and one of each name the list
// holds.
//
// Input: one byte of flags (bit 0: no key, a key list; bit 1: no section
// either, a section list), two bytes of buffer size (little-endian, taken
// modulo 4,096), one byte for the section name's length and its bytes, one
// byte for the key's length and its bytes, then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/codepage.h"
#include "platform/posix/profile.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

// Takes a length byte and that many bytes (fewer when the input ends).
std::string TakeName(const uint8_t*& data, size_t& size) {
  if (size == 0) return std::string();
  size_t length = data[0];
  ++data, --size;
  if (length > size) length = size;
  std::string name(reinterpret_cast<const char*>(data), length);
  data += length, size -= length;
  // A C string ends at its first zero.
  return std::string(name.c_str());
}

bool IsUtf16(const uint8_t* bytes, size_t length) {
  return length >= 2 &&
         ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

// A UTF-16 file of odd length with the high half of its last character, zero,
// written out: after the last byte when little-endian, before it when not.
std::string Completed(const uint8_t* bytes, size_t length) {
  std::string out(reinterpret_cast<const char*>(bytes), length);
  out.insert(bytes[0] == 0xFF ? out.size() : out.size() - 1, 1, '\0');
  return out;
}

// The file's text as UTF-16 (little-endian, after its mark), decoded as the
// reader decodes an ANSI or UTF-8 file; empty for a UTF-16 file.
std::string AsUtf16(const uint8_t* bytes, size_t length) {
  if (IsUtf16(bytes, length)) return std::string();
  std::string out = "\xFF\xFE";
  auto unit = [&out](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  bool utf8 = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  for (size_t i = utf8 ? 3 : 0; i < length;) {
    size_t used = 1;
    unsigned code = utf8 ? os::posix::DecodeUtf8(bytes + i, length - i, &used)
                         : os::posix::AnsiToUnicode(bytes[i]);
    i += used;
    if (code >= 0x10000) {
      unit(0xD800 | ((code - 0x10000) >> 10));
      unit(0xDC00 | ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

// A value looked up after a key list of section into listSize: the same as
// the lookup alone, for which answer and result are given.
void CheckAfterList(const char* file, size_t size, const char* section, unsigned listSize,
                    const char* key, unsigned bufferSize, const char* answer, unsigned result) {
  std::vector<char> after(bufferSize + 1, 'U');
  unsigned afterResult = os::posix::ReadProfileTextAfterList(file, size, section, listSize, key, "",
                                                             after.data(), bufferSize);
  Check(afterResult == result && std::memcmp(after.data(), answer, bufferSize) == 0,
        "a value after a key list answers as the lookup alone");
}

// Each name of a whole key list, looked up after the list and alone.
void CheckListedValues(const char* file, size_t size, const char* section,
                       const std::vector<char>& list, unsigned listResult, unsigned bufferSize) {
  size_t names = 0;
  for (unsigned at = 0; at < listResult && names < 80; ++names) {
    std::vector<char> alone(bufferSize + 1, 'U');
    const char* name = list.data() + at;
    at += static_cast<unsigned>(std::strlen(name)) + 1;
    unsigned result =
        os::posix::ReadProfileText(file, size, section, name, "", alone.data(), bufferSize);
    CheckAfterList(file, size, section, bufferSize, name, bufferSize, alone.data(), result);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool list = data[0] & 1;
  const bool sections = list && (data[0] & 2);
  const unsigned bufferSize = (data[1] | (data[2] << 8)) % 4096;
  data += 3, size -= 3;
  const std::string section = TakeName(data, size);
  const std::string key = TakeName(data, size);
  const char* file = reinterpret_cast<const char*>(data);
  const char* sectionArg = sections ? nullptr : section.c_str();
  const char* keyArg = list ? nullptr : key.c_str();

  // The buffer is the whole of its heap block, so that the first byte past
  // size is outside it.
  char* block = static_cast<char*>(std::malloc(bufferSize ? bufferSize : 1));
  char* buffer = bufferSize ? block : block + 1;
  std::memset(block, 'U', bufferSize ? bufferSize : 1);
  unsigned result =
      os::posix::ReadProfileText(file, size, sectionArg, keyArg, "", buffer, bufferSize);

  // The same query with room to spare: the whole answer.
  std::vector<char> whole(2 * size + 64, 'U');
  unsigned wholeResult = os::posix::ReadProfileText(
      file, size, sectionArg, keyArg, "", whole.data(), static_cast<unsigned>(whole.size()));
  Check(wholeResult + 2 <= whole.size(), "a roomy buffer holds the whole answer");

  // Other files of the same text must give the same answer.
  auto same = [&](const std::string& other, const char* what) {
    std::vector<char> again(bufferSize + 1, 'U');
    unsigned againResult = os::posix::ReadProfileText(other.data(), other.size(), sectionArg,
                                                      keyArg, "", again.data(), bufferSize);
    Check(againResult == result && std::memcmp(again.data(), buffer, bufferSize) == 0, what);
  };
  const std::string utf16 = AsUtf16(data, size);
  if (!utf16.empty()) {
    same(utf16, "the same text as UTF-16 gives the same answer");
    if (utf16.size() > 2 && utf16.back() == '\0') {
      same(utf16.substr(0, utf16.size() - 1), "UTF-16 without the zero last byte: the same");
    }
  }
  if (IsUtf16(data, size) && size % 2 == 1) {
    same(Completed(data, size), "an odd last byte reads as a character of zero high half");
  }

  if (bufferSize == 0) {
    Check(result == 0, "no buffer, nothing placed");
    std::free(block);
    return 0;
  }
  Check(result < bufferSize, "result below size");
  Check(buffer[result] == '\0', "zero where the result says");

  if (!list) {
    CheckAfterList(file, size, sectionArg, bufferSize, keyArg, bufferSize, buffer, result);
  } else if (!sections) {
    CheckListedValues(file, size, sectionArg, whole, wholeResult, bufferSize);
  }

  if (!list) {
    Check(std::strlen(buffer) == result, "a value holds no zero before its end");
    Check(result <= wholeResult && std::memcmp(buffer, whole.data(), result) == 0,
          "a cut value is the start of the whole value");
  } else if (wholeResult == 0) {
    Check(result == 0, "an empty list stays empty in any buffer");
  } else {
    Check(whole[wholeResult - 1] == '\0' && whole[wholeResult] == '\0',
          "whole list: last name closed by a zero, list by a second zero");
    // As Wine answers: a list fits when a zero more than it and its closing
    // zero would still fit; one that would fill the buffer exactly is cut.
    if (wholeResult + 2 <= bufferSize) {
      Check(result == wholeResult, "a list that fits is returned whole");
      Check(std::memcmp(buffer, whole.data(), result + 1) == 0, "a list that fits is unchanged");
    } else if (bufferSize >= 3) {
      Check(result == bufferSize - 2, "a cut list returns size - 2");
      // Two zeros close it: at size - 2 and size - 1 when its last name was
      // cut; when the next name found no room at all (Wine stops once two
      // characters are left), the last name's own zero and one at size - 2.
      Check(buffer[bufferSize - 2] == '\0' &&
                (buffer[bufferSize - 1] == '\0' || buffer[bufferSize - 3] == '\0'),
            "a cut list ends in two zeros");
      for (unsigned i = 0; i < result; ++i) {
        Check(buffer[i] == whole[i] || buffer[i] == '\0',
              "a cut list holds the whole list's names, the last one possibly cut");
      }
    } else {
      Check(result == 0, "a buffer of one or two characters holds no name");
    }
  }
  std::free(block);
  return 0;
}
