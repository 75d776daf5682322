// Character sets of the emulated machine: the ANSI code page (1252) in which
// the program works, the OEM code page (437) of its console, and the UTF-8
// names of the host, mapped the way Wine maps them.
#ifndef SORVALIN_PLATFORM_POSIX_CODEPAGE_H
#define SORVALIN_PLATFORM_POSIX_CODEPAGE_H

#include <cstddef>

namespace os {
namespace posix {

constexpr unsigned kReplacementCharacter = 0xFFFD;

// Code page 1252 byte to its Unicode character.
unsigned AnsiToUnicode(unsigned char c);

// Unicode character to code page 1252, best fit where the code page lacks it,
// '?' where nothing fits.
unsigned char UnicodeToAnsi(unsigned code);

// The small letter of a code page 1252 letter's Unicode character (A-Z,
// U+00C0-U+00DE but the multiplication sign, and the capitals U+0152, U+0160,
// U+0178 and U+017D of the upper half); any other character is itself. Names
// that are equal in this form are the same name to Windows. As in Wine 8, a
// character outside the code page matches only itself, even one whose small
// letter or capital is in it (the Kelvin sign, a dotless i, a long s).
unsigned FoldToLowerCase(unsigned code);

// Code page 1252 to 437, as CharToOemA converts on an en-US system.
unsigned char AnsiToOem(unsigned char c);

// Code page 437 byte to its Unicode character.
unsigned OemToUnicode(unsigned char c);

// Reads one UTF-8 character of text[0..length) (length at least 1); sets
// *used to the bytes it took (at least 1). An ill-formed sequence reads as
// one U+FFFD, as long as Wine takes it: "E2 82 41" is U+FFFD for "E2 82",
// then "A"; "ED A0 80" (a surrogate) is two, "F4 90 80 80" three; a sequence
// cut by the end of the text takes all that is left.
unsigned DecodeUtf8(const unsigned char* text, size_t length, size_t* used);

// Writes code as UTF-8 into out (at least 4 bytes); returns the bytes written.
size_t EncodeUtf8(unsigned code, char* out);

// ANSI text to UTF-8, closed by a zero. False when it does not fit.
bool AnsiToUtf8(const char* ansi, size_t ansiLength, char* out, size_t size);

// UTF-8 text to ANSI, closed by a zero. False when it does not fit.
bool Utf8ToAnsi(const char* utf8, char* out, size_t size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_CODEPAGE_H
