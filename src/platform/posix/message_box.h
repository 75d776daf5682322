// The message box of the emulated machine, drawn as text:
//
//   === <caption> ===
//   <icon> <first line of text>
//       <each further line, indented by four spaces>
//   <buttons>
//
// <icon> is (x), (?), (!) or (i) for the stop, question, exclamation and
// information styles, else three spaces; <buttons> is "[ OK ]" or
// "[ OK ] [ Cancel ]". The answer is one line: empty or "ok" presses OK,
// "cancel" presses Cancel where there is one (either case, a trailing CR
// ignored); any other line draws the buttons again and asks again. End of
// input closes the box: Cancel where there is one, else OK.
#ifndef SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H
#define SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H

namespace os {
namespace posix {

// Draws the box on output and reads the answer from input, a byte at a time
// so that nothing past the answer's line is taken. Returns the button, or 0
// when the box cannot be drawn (then input is not read) or its button set is
// neither OK nor OK/Cancel.
int RunMessageBox(const char* text, const char* caption, unsigned style, int input, int output);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H
