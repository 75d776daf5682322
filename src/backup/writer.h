// A file written through one fixed buffer: ANSI text, UTF-16 LE text, bytes.
// The first failure is kept, and nothing more is written after it.
#ifndef SORVALIN_BACKUP_WRITER_H
#define SORVALIN_BACKUP_WRITER_H

#include "platform/backup_platform.h"

constexpr unsigned WRITER_BUFFER_SIZE = 4096;

struct FileWriter {
  os::FileHandle file;
  long error;
  unsigned long long written;  // bytes passed to the file
  unsigned used;
  unsigned char buffer[WRITER_BUFFER_SIZE];
};

// Makes the file new; false (with writer->error) when it cannot be made.
bool OpenWriter(FileWriter* writer, const char* path);
void WriteBytes(FileWriter* writer, const void* bytes, unsigned count);
// Each byte of text as it stands.
void WriteAnsi(FileWriter* writer, const char* text);
// Each character of ASCII text as one UTF-16 LE unit.
void WriteWideAscii(FileWriter* writer, const char* text);
// count UTF-16 units, little-endian.
void WriteWideUnits(FileWriter* writer, const char16_t* units, unsigned long count);
// How long the file is once what is held is written out.
unsigned long long WriterLength(const FileWriter* writer);
// Cuts the file back to length bytes (at most WriterLength), so that what
// was written after them is gone: the first error, or 0.
long CutWriter(FileWriter* writer, unsigned long long length);
// Writes out what is held and flushes it to the disk (FlushFileBuffers),
// leaving the file open: the first error, or 0.
long FlushWriter(FileWriter* writer);
// Flushes as FlushWriter does and closes the file: the first error, or 0.
long CloseWriter(FileWriter* writer);

#endif  // SORVALIN_BACKUP_WRITER_H
