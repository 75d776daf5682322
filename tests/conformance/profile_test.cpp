// Profile reading (GetPrivateProfileStringA) on one table of setup files:
// the same files, queries and answers on every machine behind the seam.
#include <ostream>
#include <string>

#include "conformance.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

using conformance::Bytes;
using conformance::kGuard;
using conformance::kUnwritten;
using conformance::Visible;

const char* const kList = nullptr;  // no key: the section's key names

struct ProfileCase {
  const char* name;
  std::string content;  // the file's bytes; the file is made only when exists
  const char* section;
  const char* key;
  const char* fallback;
  unsigned size;
  unsigned result;
  // The buffer from its start through the last byte the service defines: the
  // closing zero, two for a whole key list; only the first size bytes count.
  // Bytes after it up to size are not checked, bytes past size must stay.
  std::string text;
  bool exists = true;
};

const std::string kLayouts = Bytes(
    "[files]\r\n"
    "kbda.dll=00000409,Alpha\r\n"
    "kbdb.dll=00000809, Beta\r\n");
const std::string kLayoutsLf = Bytes(
    "[files]\n"
    "kbda.dll=00000409,Alpha\n"
    "kbdb.dll=00000809, Beta\n");
// Keys with blanks, quotes, a line without '=', a comment and a second
// section of the same name.
const std::string kMixed = Bytes(
    "[files]\r\nkbda1.dll = 0000041d , x\r\n  KBDB.DLL=\"quoted\"\r\nnoequals\r\n;comment=1\r\n"
    "kbda1.dll=second\r\n\r\n[files]\r\nlater=1\r\n");
const std::string kQuoted = Bytes(
    "[s]\nq1=\"abc\"\nq2='abc'\nq3=\"abc\nq4=abc\"\nq5=\"\nq6=\"\"\nq7='\"\nq8=\"a\"b\"\n"
    "q9 = \"v\" \nq10=\"abcd\"\n");
const std::string kThreeKeys = Bytes("[files]\nalpha=1\nbeta=2\ngamma=3\n");
const std::string kHello = Bytes("[files]\na=hello\n");
const std::string kTwoSections = Bytes(
    "[files]\n"
    "a=1\n"
    "[other]\n"
    "x=9\n"
    "[FILES]\n"
    "b=2\n"
    "a=3\n");

// "[files]\r\na=1\r\nb=caf\u00E9\r\n" in UTF-16LE, with its byte-order mark.
const std::string kUtf16 = Bytes(
    "\xFF\xFE[\0f\0i\0l\0e\0s\0]\0\r\0\n\0"
    "a\0=\0"
    "1\0\r\0\n\0"
    "b\0=\0"
    "c\0a\0f\0\xE9\0\r\0\n\0");

// A UTF-16 file's mark and a comment line of 300,000 characters, in either
// byte order.
std::string Utf16Comment(bool littleEndian) {
  std::string line = ";" + std::string(300000, 'x') + "\r\n", out;
  out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : line) out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}
const std::string kUtf16Comment = Utf16Comment(true);
const std::string kUtf16BigEndianComment = Utf16Comment(false);

// The upper half of code page 1252, 0x80 to 0xFF, in ANSI and as Windows
// maps it to UTF-8 (each of the five bytes it leaves undefined to the code
// point of its own value).
#define CP1252_UPPER_HALF_ANSI                                       \
  "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F" \
  "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F" \
  "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF" \
  "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF" \
  "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF" \
  "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF" \
  "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF" \
  "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"
#define CP1252_UPPER_HALF_UTF8                                                                   \
  "\xE2\x82\xAC\xC2\x81\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1"     \
  "\xCB\x86\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC2\x8D\xC5\xBD\xC2\x8F"                     \
  "\xC2\x90\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94" \
  "\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC2\x9D\xC5\xBE\xC5\xB8"                     \
  "\xC2\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7"                             \
  "\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2\xAC\xC2\xAD\xC2\xAE\xC2\xAF"                             \
  "\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7"                             \
  "\xC2\xB8\xC2\xB9\xC2\xBA\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF"                             \
  "\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87"                             \
  "\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F"                             \
  "\xC3\x90\xC3\x91\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96\xC3\x97"                             \
  "\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3\x9C\xC3\x9D\xC3\x9E\xC3\x9F"                             \
  "\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7"                             \
  "\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF"                             \
  "\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7"                             \
  "\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF"

// "k", the upper half of code page 1252, "k".
const char kCp1252Key[] = "k" CP1252_UPPER_HALF_ANSI "k";

const ProfileCase kProfileCases[] = {
    // Line ends.
    {"ListCrLf", kLayouts, "files", kList, "", 64, 18, Bytes("kbda.dll\0kbdb.dll\0\0")},
    {"ListLf", kLayoutsLf, "files", kList, "", 64, 18, Bytes("kbda.dll\0kbdb.dll\0\0")},
    {"ValueCrLf", kLayouts, "files", "kbdb.dll", "", 64, 14, Bytes("00000809, Beta\0")},
    {"ValueLf", kLayoutsLf, "files", "kbdb.dll", "", 64, 14, Bytes("00000809, Beta\0")},
    {"CrOnly", Bytes("[files]\ra=1\rb=2\r"), "files", kList, "", 64, 4, Bytes("a\0b\0\0")},
    {"LastLineWithoutEnd", Bytes("[files]\na=1\nb=2"), "files", "b", "", 64, 1, Bytes("2\0")},
    {"MixedLineEnds", Bytes("[s]\r\r\n\n\rk=v\n\r\rk2=v2"), "s", kList, "", 7, 5,
     Bytes("k\0k2\0\0")},
    // Case of sections and keys; the list keeps the file's case.
    {"SectionCase", Bytes("[FILES]\nKbdA.Dll=1\n"), "files", kList, "", 64, 9,
     Bytes("KbdA.Dll\0\0")},
    {"KeyCase", Bytes("[FILES]\nKbdA.Dll=1\n"), "Files", "KBDA.DLL", "", 64, 1, Bytes("1\0")},
    // Quotes around a value.
    {"DoubleQuotes", Bytes("[files]\na=\"x y\"\n"), "files", "a", "", 64, 3, Bytes("x y\0")},
    {"SingleQuotes", Bytes("[files]\na='x y'\n"), "files", "a", "", 64, 3, Bytes("x y\0")},
    {"OpeningQuoteOnly", Bytes("[files]\na=\"x y\n"), "files", "a", "", 64, 4, Bytes("\"x y\0")},
    {"ClosingQuoteOnly", Bytes("[files]\na=x y\"\n"), "files", "a", "", 64, 4, Bytes("x y\"\0")},
    {"MixedQuotes", Bytes("[files]\na=\"x y'\n"), "files", "a", "", 64, 5, Bytes("\"x y'\0")},
    {"InnerQuotes", Bytes("[files]\na=x \"y\"\n"), "files", "a", "", 64, 5, Bytes("x \"y\"\0")},
    {"EmptyQuotes", Bytes("[files]\na=\"\"\n"), "files", "a", "", 64, 0, Bytes("\0")},
    {"LoneQuote", Bytes("[files]\na=\"\n"), "files", "a", "", 64, 1, Bytes("\"\0")},
    {"QuotesInsideBlanks", Bytes("[files]\na = \"x y\" \n"), "files", "a", "", 64, 3,
     Bytes("x y\0")},
    {"BlanksInsideQuotes", Bytes("[files]\na=\" x \"\n"), "files", "a", "", 64, 3, Bytes(" x \0")},
    {"QuotesAroundInnerQuote", kQuoted, "s", "q8", "", 5, 3, Bytes("a\"b\0")},
    // Blanks around names and values.
    {"BlanksAroundValue", Bytes("[files]\na =  x y \t \n"), "files", "a", "", 64, 3,
     Bytes("x y\0")},
    {"BlanksAroundKey", Bytes("[files]\n  a  =1\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"BlanksAroundListedKey", Bytes("[files]\n  a b  =1\n"), "files", kList, "", 64, 4,
     Bytes("a b\0\0")},
    {"BlanksInSectionName", Bytes("[ files ]\na=1\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"TabsAroundValue", Bytes("[files]\na=\t1\t\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"TabAndCtrlZAroundValue", Bytes("[s]\nk\t=\t v \x1A\n"), "s", "k", "", 3, 1, Bytes("v\0")},
    {"VtAndFfAroundValue", Bytes("[s]\nk3=\x0Bv\x0C\n"), "s", "k3", "", 3, 1, Bytes("v\0")},
    {"NoBreakSpaceKept", Bytes("[s]\nk2=\xA0v\xA0\n"), "s", "k2", "", 5, 3, Bytes("\xA0v\xA0\0")},
    {"BlanksOnlyValue", Bytes("[files]\na=   \nb=2\n"), "files", "a", "dflt", 64, 0, Bytes("\0")},
    {"IndentedSection", Bytes("\n\n  [files]\n\ta=1\n"), "files", kList, "", 64, 2, Bytes("a\0\0")},
    {"KeysBeforeFirstSection", Bytes("a=1\n[files]\nb=2\n"), "files", kList, "", 64, 2,
     Bytes("b\0\0")},
    {"SectionWithoutBracket", Bytes("[files\na=1\n"), "files", "a", "dflt", 64, 4, Bytes("dflt\0")},
    {"SectionNameToLastBracket", Bytes("[a]b]\nk=v\n"), "a]b", "k", "", 3, 1, Bytes("v\0")},
    {"NoClosingBracketIsAKey", Bytes("[abc\nk=v\n"), "", "[abc", "D", 3, 1, Bytes("D\0")},
    {"NamelessSectionValue", Bytes("k0=v0\n[s]\nk=v\n"), "", "k0", "", 4, 2, Bytes("v0\0")},
    {"ListOfTheNamelessSection", Bytes("k0=v0\n[s]\nk=v\n"), "", kList, "", 5, 3, Bytes("k0\0\0")},
    {"ListSectionNameKeepsItsBlanks", kMixed, " files", kList, "", 4, 0, Bytes("\0")},
    {"ValueSectionAndKeyTrimmed", kMixed, " FILES ", " KBDA1.DLL ", "", 14, 12,
     Bytes("0000041d , x\0")},
    {"SectionCaseAsciiOnly", Bytes("[\xC9t\xE9]\nk=v\n"), "\xE9t\xE9", "k", "D", 3, 1,
     Bytes("D\0")},
    // A key of no name is listed as an empty name; first in the list, it makes
    // the list look empty, and the fallback stands instead.
    {"EmptyKeyNameFirst", Bytes("[files]\n=1\nb=2\n"), "files", kList, "", 64, 0, Bytes("\0")},
    {"EmptyKeyNameLater", Bytes("[files]\nb=2\n=1\nc=3\n"), "files", kList, "", 64, 5,
     Bytes("b\0\0c\0\0")},
    {"EmptyKeyNameFirstFallback", Bytes("[s]\n=v1\nk=v\n"), "s", kList, "D", 4, 1, Bytes("D\0")},
    {"EmptyKeyNameValue", Bytes("[s]\n=v1\n=v2\nk=v\n"), "s", "", "D", 4, 2, Bytes("v1\0")},
    {"EqualsInValue", Bytes("[files]\na=b=c\n"), "files", "a", "", 64, 3, Bytes("b=c\0")},
    {"EmptyValue", Bytes("[files]\na=\nb=2\n"), "files", "a", "", 64, 0, Bytes("\0")},
    {"EmptyValueListed", Bytes("[files]\na=\nb=2\n"), "files", kList, "", 64, 4, Bytes("a\0b\0\0")},
    // Comments.
    {"CommentLine", Bytes("[files]\n;c=1\n  ;d=2\na=1\n"), "files", kList, "", 64, 2,
     Bytes("a\0\0")},
    {"CommentAfterValue", Bytes("[files]\na=1 ;c\n"), "files", "a", "", 64, 4, Bytes("1 ;c\0")},
    {"CommentAfterSection", Bytes("[files] ;c\na=1\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"CommentLineAsKey", kMixed, "files", ";comment", "", 3, 1, Bytes("1\0")},
    // Lines without '='.
    {"LineWithoutEqualsListed", Bytes("[files]\nplain\na=1\n"), "files", kList, "", 64, 2,
     Bytes("a\0\0")},
    {"LineWithoutEqualsValue", Bytes("[files]\nplain\na=1\n"), "files", "plain", "dflt", 64, 4,
     Bytes("dflt\0")},
    {"ListLineWithoutEqualsThenWithIt", Bytes("[s]\nfoo\nfoo=bar\n"), "s", kList, "", 6, 4,
     Bytes("foo\0\0")},
    {"FirstKeyWithoutEquals", Bytes("[s]\nfoo\nfoo=bar\n"), "s", "foo", "D", 3, 1, Bytes("D\0")},
    // Duplicates: the first key of a name wins for its value, and every key
    // is listed; of two sections of one name, only the first is read.
    {"DuplicateKeyValue", Bytes("[files]\na=1\na=2\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"DuplicateKeyListed", Bytes("[files]\na=1\nA=2\n"), "files", kList, "", 64, 4,
     Bytes("a\0A\0\0")},
    {"DuplicateSectionList", kTwoSections, "files", kList, "", 64, 2, Bytes("a\0\0")},
    {"DuplicateSectionLaterKey", kTwoSections, "files", "b", "dflt", 64, 4, Bytes("dflt\0")},
    {"DuplicateSectionFirstKeyWins", kTwoSections, "files", "a", "", 64, 1, Bytes("1\0")},
    {"SectionNames", kMixed, nullptr, kList, "", 14, 12,
     Bytes("files\0"
           "files\0\0")},
    {"SectionNamesCut", Bytes("[s]\na=1\n[S]\nk=v\n"), nullptr, kList, "", 5, 3, Bytes("s\0S\0")},
    {"SectionNamesIgnoreKey", Bytes("[s]\na=1\n[S]\nk=v\n"), nullptr, "k", "", 6, 4,
     Bytes("s\0S\0\0")},
    // Nothing to read: the fallback, without its trailing blanks; for a key
    // list too, which then gets a single zero.
    {"MissingFileList", "", "files", kList, "", 64, 0, Bytes("\0"), false},
    {"MissingFileValue", "", "files", "a", "dflt", 64, 4, Bytes("dflt\0"), false},
    {"MissingSectionList", kLayouts, "keys", kList, "", 64, 0, Bytes("\0")},
    {"MissingSectionValue", kLayouts, "keys", "kbda.dll", "dflt", 64, 4, Bytes("dflt\0")},
    {"MissingKey", kLayouts, "files", "kbdz.dll", "", 64, 0, Bytes("\0")},
    {"FallbackBlanks", kLayouts, "files", "kbdz.dll", "dflt  ", 64, 4, Bytes("dflt\0")},
    {"EmptySection", Bytes("[files]\n[other]\na=1\n"), "files", kList, "", 64, 0, Bytes("\0")},
    {"MissingSectionListFallback", kLayouts, "keys", kList, "dflt", 64, 4, Bytes("dflt\0")},
    {"MissingSectionListQuotedFallback", kMixed, "none", kList, "\"D\"", 4, 1, Bytes("D\0")},
    {"EmptyFileQuotedFallback", Bytes(""), "s", "k", "\"D\"", 3, 1, Bytes("D\0")},
    {"Utf8MarkOnlyFallback", Bytes("\xEF\xBB\xBF"), "s", "k", "D", 3, 1, Bytes("D\0")},
    {"BlankFallbackKeepsOne", Bytes(""), "s", "k", "   ", 3, 1, Bytes(" \0")},
    {"NullFallback", Bytes(""), "s", "k", nullptr, 2, 0, Bytes("\0")},
    // A key list cut by the buffer returns size - 2, the last name cut short
    // and closed by a zero at size - 2. The buffer's last byte is not defined:
    // Windows documents a second zero there, Wine leaves it as it was. A list
    // that needs the whole buffer, both zeros included, counts as cut.
    {"ListCutInName", kThreeKeys, "files", kList, "", 9, 7, Bytes("alpha\0b\0")},
    {"ListCutAfterName", kThreeKeys, "files", kList, "", 8, 6, Bytes("alpha\0\0")},
    {"ListCutInFirstName", kThreeKeys, "files", kList, "", 4, 2, Bytes("al\0")},
    {"ListExactFit", kThreeKeys, "files", kList, "", 19, 17, Bytes("alpha\0beta\0gamma\0\0")},
    {"ListWithoutRoomForTheLastZero", kThreeKeys, "files", kList, "", 18, 16,
     Bytes("alpha\0beta\0gamma\0")},
    {"ListSize0", kThreeKeys, "files", kList, "", 0, 0, ""},
    {"ListSize1", kThreeKeys, "files", kList, "", 1, 0, Bytes("\0")},
    {"ListSize2", kThreeKeys, "files", kList, "", 2, 0, Bytes("\0")},
    {"ListSize3", kThreeKeys, "files", kList, "", 3, 1, Bytes("a\0")},
    // A value cut by the buffer: size - 1, closed by a zero.
    {"ValueCut", kHello, "files", "a", "", 4, 3, Bytes("hel\0")},
    {"ValueExactFit", kHello, "files", "a", "", 6, 5, Bytes("hello\0")},
    {"ValueSize0", kHello, "files", "a", "", 0, 0, ""},
    {"ValueSize1", kHello, "files", "a", "", 1, 0, Bytes("\0")},
    {"ValueSize2", kHello, "files", "a", "", 2, 1, Bytes("h\0")},
    {"FallbackCut", kHello, "files", "z", "dflt", 3, 2, Bytes("df\0")},
    {"QuotedCutAtClosingQuote", kMixed, "files", "KBDB.DLL", "", 7, 5, Bytes("quote\0")},
    {"QuotedCutBeforeClosingQuote", kMixed, "files", "KBDB.DLL", "", 6, 5, Bytes("quote\0")},
    {"QuotedCutInside", kMixed, "files", "KBDB.DLL", "", 5, 4, Bytes("quot\0")},
    {"QuotedSize7", kQuoted, "s", "q10", "", 7, 4, Bytes("abcd\0")},
    {"QuotedSize6", kQuoted, "s", "q10", "", 6, 4, Bytes("abcd\0")},
    {"QuotedSize5", kQuoted, "s", "q10", "", 5, 3, Bytes("abc\0")},
    {"QuotedSize4", kQuoted, "s", "q10", "", 4, 3, Bytes("abc\0")},
    // Encodings: byte-order marks of UTF-8 and UTF-16, ANSI bytes, NUL bytes.
    {"Utf8BomList", Bytes("\xEF\xBB\xBF[files]\na=1\n"), "files", kList, "", 64, 2, Bytes("a\0\0")},
    {"Utf8BomValue", Bytes("\xEF\xBB\xBF[files]\na=caf\xC3\xA9\n"), "files", "a", "", 64, 4,
     Bytes("caf\xE9\0")},
    // Ill-formed UTF-8 after the mark: one '?' for each ill-formed sequence,
    // which ends before the first byte that cannot continue it, or with the
    // byte that makes it overlong, a surrogate or too large.
    {"Utf8CutSequence", Bytes("\xEF\xBB\xBF[files]\na=\xE2\x82\x41\n"), "files", "a", "", 64, 2,
     Bytes("?A\0")},
    {"Utf8CutFourBytes", Bytes("\xEF\xBB\xBF[files]\na=\xF0\x9F\x98\n"), "files", "a", "", 64, 1,
     Bytes("?\0")},
    {"Utf8Surrogate", Bytes("\xEF\xBB\xBF[files]\na=\xED\xA0\x80\n"), "files", "a", "", 64, 2,
     Bytes("??\0")},
    {"Utf8Overlong", Bytes("\xEF\xBB\xBF[files]\na=\xE0\x80\x80\n"), "files", "a", "", 64, 2,
     Bytes("??\0")},
    {"Utf8OverlongFourBytes", Bytes("\xEF\xBB\xBF[files]\na=\xF0\x8F\xBF\xBF\n"), "files", "a", "",
     64, 3, Bytes("???\0")},
    {"Utf8BeyondU10FFFF", Bytes("\xEF\xBB\xBF[files]\na=\xF4\x90\x80\x80\n"), "files", "a", "", 64,
     3, Bytes("???\0")},
    {"Utf8OverlongTwoBytes", Bytes("\xEF\xBB\xBF[files]\na=\xC0\xAF\xC1\xBFz\n"), "files", "a", "",
     64, 5, Bytes("????z\0")},
    {"Utf8LeadsBeyondF4", Bytes("\xEF\xBB\xBF[files]\na=\xF5\x80\xFF\n"), "files", "a", "", 64, 3,
     Bytes("???\0")},
    {"Utf8LoneContinuations", Bytes("\xEF\xBB\xBF[files]\na=\x80\xBFz\n"), "files", "a", "", 64, 3,
     Bytes("??z\0")},
    // A sequence cut by the end of the file takes the rest of it, "A" too.
    {"Utf8CutByTheEnd", Bytes("\xEF\xBB\xBF[files]\na=x\xF0\x41"), "files", "a", "", 64, 2,
     Bytes("x?\0")},
    // The last three bytes of a UTF-8 file: a key's line read there, after a
    // line end found there; a sequence cut by the end taking in the line end
    // and the '=' that follow it, so that no unnamed key follows.
    {"Utf8KeyInTheLastBytes", Bytes("\xEF\xBB\xBF[s]\nj=abc\nk="), "s", "k", "D", 64, 0,
     Bytes("\0")},
    {"Utf8CutSequenceTakesTheLastLine", Bytes("\xEF\xBB\xBF[s]\nk=1\n;j=\xF0\n="), "s", kList, "",
     64, 2, Bytes("k\0\0")},
    // A character beyond U+FFFF is two UTF-16 halves, each '?' in ANSI.
    {"Utf8FourBytes", Bytes("\xEF\xBB\xBF[files]\na=\xF0\x9F\x98\x80\n"), "files", "a", "", 64, 2,
     Bytes("??\0")},
    // The '?' is a name's character like any other.
    {"Utf8IllFormedKeyName", Bytes("\xEF\xBB\xBF[files]\n\xE2\x82\x41.dll=1\n"), "files", kList, "",
     64, 7, Bytes("?A.dll\0\0")},
    {"Utf16Bom", kUtf16, "files", kList, "", 64, 4, Bytes("a\0b\0\0")},
    {"Utf16BomValue", kUtf16, "files", "b", "", 64, 4, Bytes("caf\xE9\0")},
    {"Utf16OddByte",
     Bytes("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n\0"
           "A"),
     "s", "k", "", 3, 1, Bytes("v\0")},
    // The odd last byte of a UTF-16 file is the low half of a last character
    // whose high half is zero, in either byte order. Wine reads that half
    // from past the end of the buffer the file is read into: the comment in
    // front makes it large enough to be memory of its own, fresh and zeroed.
    {"Utf16OddByteEndsAValue",
     kUtf16Comment + Bytes("[\0f\0i\0l\0e\0s\0]\0\r\0\n\0k\0b\0d\0a\0.\0d\0l\0l\0=\0"
                           "d\0"
                           "5\0"
                           "0\0"
                           "1\0"
                           "0\0"
                           "4\0"
                           "0\0"
                           "9"),
     "files", "kbda.dll", "", 64, 8, Bytes("d5010409\0")},
    {"Utf16BigEndianOddByteEndsAValue",
     kUtf16BigEndianComment + Bytes("\0[\0s\0]\0\n\0k\0=\0"
                                    "1"
                                    "2"),
     "s", "k", "", 64, 2, Bytes("12\0")},
    // Code page 1252: the whole upper half, written as UTF-8, reads back as
    // its ANSI bytes; and a key named in ANSI finds its UTF-8 name.
    {"Cp1252UpperHalfValue", Bytes("\xEF\xBB\xBF[s]\nk=" CP1252_UPPER_HALF_UTF8 "\n"), "s", "k", "",
     200, 128, Bytes(CP1252_UPPER_HALF_ANSI "\0")},
    {"Cp1252UpperHalfKey", Bytes("\xEF\xBB\xBF[s]\nk" CP1252_UPPER_HALF_UTF8 "k=found\n"), "s",
     kCp1252Key, "", 64, 5, Bytes("found\0")},
    {"NulInUtf16Value", Bytes("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\0\0j\0\n\0"), "s", "k", "", 3, 1,
     Bytes("v\0")},
    {"Utf8BomMalformed", Bytes("\xEF\xBB\xBF[s]\nk3=\xFF\xFEz\nk=\xE9\n"), "s", "k3", "", 5, 3,
     Bytes("??z\0")},
    {"Utf8WithoutMarkIsAnsi", Bytes("[s]\nk=\xC3\xA9\n"), "s", "k", "", 4, 2, Bytes("\xC3\xA9\0")},
    {"AnsiValue", Bytes("[files]\na=caf\xE9\n"), "files", "a", "", 64, 4, Bytes("caf\xE9\0")},
    {"AnsiKey", Bytes("[files]\n\xE9t\xE9.dll=1\n"), "files", kList, "", 64, 8,
     Bytes("\xE9t\xE9.dll\0\0")},
    {"NulInValueList", Bytes("[files]\na=1\0junk\nb=2\n"), "files", kList, "", 64, 4,
     Bytes("a\0b\0\0")},
    {"NulInName", Bytes("[s]\nk=v\nke\0y=val\nk2=v2\n"), "s", kList, "", 11, 8,
     Bytes("k\0ke\0k2\0\0")},
    {"NulInValue", Bytes("[files]\na=1\0junk\nb=2\n"), "files", "a", "", 64, 1, Bytes("1\0")},
    {"NulLine", Bytes("[files]\na=1\n\0\nb=2\n"), "files", "b", "", 64, 1, Bytes("2\0")},
    // A section opens only on a line whose first character, after blanks, is
    // '[': not after a NUL or other text, not cut short by the end of the
    // file, and not hidden by quotes around lines.
    {"SectionAfterBlanks", Bytes("[a]\nk=1\n \t\x1A\x0B\x0C[b]\nj=2\n"), "b", "j", "", 64, 1,
     Bytes("2\0")},
    {"SectionsCrOnly", Bytes("[a]\rk=1\r[b]\rj=2\r"), "b", "j", "", 64, 1, Bytes("2\0")},
    {"BracketAfterNulIsNoSection", Bytes("[a]\nk=1\n\0[b]\nj=2\n"), nullptr, kList, "", 64, 2,
     Bytes("a\0\0")},
    {"BracketInValueIsNoSection", Bytes("[a]\nk=x [b]\n[b\nj=1\n"), "a", kList, "", 64, 4,
     Bytes("k\0j\0\0")},
    {"SectionInsideQuotes", Bytes("[a]\nk=\"x\n[b]\nj=1\"\n"), "b", "j", "", 64, 2, Bytes("1\"\0")},
    {"SectionLineEndsAtCr", Bytes("[a]x\r[b]\nj=1\n"), nullptr, kList, "", 64, 4,
     Bytes("a\0b\0\0")},
    {"Utf8SectionName", Bytes("\xEF\xBB\xBF[s\xC3\xA9]\nk=1\n"), "s\xE9", "k", "", 64, 1,
     Bytes("1\0")},
    {"Utf8SectionCutByTheEnd", Bytes("\xEF\xBB\xBF[a]\nk=1\n[x\xE2]"), nullptr, kList, "", 64, 2,
     Bytes("a\0\0")},
};

// Failures name the case, not its bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

class ProfileRead : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRead, AnswersAsWindows) {
  const ProfileCase& c = GetParam();
  std::string file = std::string(c.name) + ".ini";
  if (c.exists) {
    ASSERT_TRUE(fixture::MakeFile(file, c.content));
  }
  std::string buffer(c.size + kGuard, kUnwritten);

  unsigned result = os::ReadProfileString(c.section, c.key, c.fallback, &buffer[0], c.size,
                                          fixture::FilePath(file).c_str());

  EXPECT_EQ(result, c.result);
  std::string expected = c.text.substr(0, c.size);
  EXPECT_EQ(Visible(buffer.substr(0, expected.size())), Visible(expected));
  EXPECT_EQ(Visible(buffer.substr(c.size)), Visible(std::string(kGuard, kUnwritten)))
      << "written past the size";
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, testing::ValuesIn(kProfileCases),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
