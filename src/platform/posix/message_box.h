// The message box of the emulated machine, drawn as text:
//
//   === <caption> ===
//   <icon> <first line of text>
//       <each further line, indented by four spaces>
//   <prompt>
//
// <icon> is (x), (?), (!) or (i) for the stop, question, exclamation and
// information styles, else three spaces. <prompt> shows the buttons and how
// to press them, and the answer is typed after it:
//   "[ OK ]  Enter = OK: "
//   "[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: "
// The answer is one line: empty or "ok" presses OK, "cancel" presses Cancel
// where there is one (either case, spaces around it and a CR at its end let
// be; a line of spaces alone is an empty line). Any other line, and one
// holding another control character (a tab too), is no answer: the box says
// which answers it takes ("Not an answer: ..." on a line of its own) and
// shows the prompt again. End of input closes the box: Cancel where there is
// one, else OK. When input is not a terminal, the box writes after its prompt
// what it took, so that a transcript shows it: the line (a '?' for each
// control character, "..." after one too long to be an answer), or "(end of
// input: Cancel)" ("(end of input: OK)" where there is no Cancel). Unless a
// terminal echoes the answer, a line end follows, so that the next line
// starts on a line of its own.
#ifndef SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H
#define SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H

namespace os {
namespace posix {

// Draws the box on output and reads the answer from input, a byte at a time
// so that nothing past the answer's line is taken. Returns the button, or 0
// when the box cannot be drawn (its first write fails; then input is not
// read) or its button set is neither OK nor OK/Cancel. A write that fails
// after the first presses no button: only an answer or the end of input
// ends the box.
int RunMessageBox(const char* text, const char* caption, unsigned style, int input, int output);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MESSAGE_BOX_H
