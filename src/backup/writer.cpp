// A file written through one fixed buffer (backup/writer.h).
#include "backup/writer.h"

#include <cstring>

namespace {

// Empties the buffer whether or not the bytes reach the file: after a failure they are dropped, so
// WriteBytes still finds room. Only a successful write adds to written.
void Flush(FileWriter* writer) {
  if (writer->error == os::kErrorSuccess && writer->used > 0) {
    writer->error = os::WriteToFile(writer->file, writer->buffer, writer->used);
    if (writer->error == os::kErrorSuccess) writer->written += writer->used;
  }
  writer->used = 0;
}

void WriteUnit(FileWriter* writer, unsigned unit) {
  // The low byte goes first whatever the machine's own order: 0x20AC is stored as AC 20.
  unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF),
                            static_cast<unsigned char>(unit >> 8)};
  WriteBytes(writer, bytes, sizeof bytes);
}

}  // namespace

bool OpenWriter(FileWriter* writer, const char* path) {
  writer->used = 0;
  writer->written = 0;
  writer->file = os::CreateNewFile(path, &writer->error);
  return writer->file != nullptr;
}

void WriteBytes(FileWriter* writer, const void* bytes, unsigned count) {
  const unsigned char* next = static_cast<const unsigned char*>(bytes);
  // A full buffer is flushed only when more bytes come. With an empty buffer, 5000 bytes go in as
  // 4096, then a flush, then 904.
  while (count > 0 && writer->error == os::kErrorSuccess) {
    if (writer->used == WRITER_BUFFER_SIZE) Flush(writer);
    unsigned room = WRITER_BUFFER_SIZE - writer->used;
    unsigned part = count < room ? count : room;
    std::memcpy(writer->buffer + writer->used, next, part);
    writer->used += part;
    next += part;
    count -= part;
  }
}

void WriteAnsi(FileWriter* writer, const char* text) {
  WriteBytes(writer, text, static_cast<unsigned>(std::strlen(text)));
}

void WriteWideAscii(FileWriter* writer, const char* text) {
  // Without the cast, a signed char of 0xE9 would be sign-extended and written as E9 FF instead of
  // E9 00.
  for (; *text != '\0'; ++text) WriteUnit(writer, static_cast<unsigned char>(*text));
}

void WriteWideUnits(FileWriter* writer, const char16_t* units, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) WriteUnit(writer, units[i]);
}

unsigned long long WriterLength(const FileWriter* writer) { return writer->written + writer->used; }

long CutWriter(FileWriter* writer, unsigned long long length) {
  // Held bytes must go out before the cut, or a later flush would append them after it. With 4096
  // written, 100 held and length 4100, the file grows to 4196 and is then cut to 4100.
  Flush(writer);
  if (writer->error == os::kErrorSuccess) writer->error = os::CutFile(writer->file, length);
  if (writer->error == os::kErrorSuccess) writer->written = length;
  return writer->error;
}

long FlushWriter(FileWriter* writer) {
  Flush(writer);
  if (writer->error == os::kErrorSuccess) writer->error = os::FlushFile(writer->file);
  return writer->error;
}

long CloseWriter(FileWriter* writer) {
  // The file is closed even when flushing fails, and that earlier error is returned ahead of the
  // close's own result.
  FlushWriter(writer);
  long closed = os::CloseFile(writer->file);
  writer->file = nullptr;
  return writer->error != os::kErrorSuccess ? writer->error : closed;
}
