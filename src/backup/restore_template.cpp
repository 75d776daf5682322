// restore.cmd's template (backup/restore_template.h): its fixed lines, and
// how "$P", "$N", "$F", "$K" and "$I" are written into them.
#include "backup/restore_template.h"

#include <cstdio>

namespace {

// The status comes from the checks alone, kept in SORVALIN_RC; the code page
// is put back only when it was read as a number other than 0.
const char RESTORE_HEAD[] =
    "@rem Run this from an elevated command prompt (Run as administrator). Started without "
    "elevation, reg import and the copies into System32 fail: nothing is changed, and it ends "
    "\"Restore NOT complete\" with status 1.\r\n"
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "set \"ComSpec=%SystemRoot%\\System32\\cmd.exe\"\r\n"
    "if not defined SystemRoot (echo NOT restored, SystemRoot is not set: nothing was changed.& "
    "echo Restore NOT complete: see the lines above.& exit /b 1)\r\n"
    "if defined PROCESSOR_ARCHITEW6432 (echo Run restore.cmd from a 64-bit command prompt.& exit "
    "/b 1)\r\n"
    "set SORVALIN_CODE_PAGE=0\r\n"
    "for /f \"tokens=2 delims=:.\" %%p in ('\"%SystemRoot%\\System32\\chcp.com\"') do set /a "
    "SORVALIN_CODE_PAGE=%%p\r\n"
    "\"%SystemRoot%\\System32\\chcp.com\" 1252 >nul\r\n"
    "set SORVALIN_RC=0\r\n"
    "set SORVALIN_FILES=0\r\n"
    "set SORVALIN_KEYS=0\r\n";
// A DLL that is there (a file, not a folder) is kept; otherwise its copy
// ("$F", its folder in the backup) is made beside it and renamed to its
// name, which fails rather than replace. "$K" starts its labels.
// Wine's ren answers 0 for a file that is not there, so the rename is
// checked by what it leaves.
const char* const RESTORE_FILE_LINES[] = {
    "if exist \"$P\\*\" goto $K$I_folder",
    "if exist \"$P\" goto $K$I_kept",
    "if exist \"$P.sorvalin-restore\\*\" goto $K$I_copy_folder",
    "copy /b /y \"%~dp0$F\\$N\" \"$P.sorvalin-restore\" >nul",
    "if errorlevel 1 goto $K$I_copy_failed",
    "ren \"$P.sorvalin-restore\" \"$N\"",
    "if errorlevel 1 goto $K$I_ren_failed",
    "if exist \"$P.sorvalin-restore\" goto $K$I_ren_failed",
    "if not exist \"$P\" goto $K$I_ren_failed",
    "echo restored: \"$P\"",
    "set /a SORVALIN_FILES+=1",
    "goto $K$I_next",
    ":$K$I_kept",
    "echo kept (already there): \"$P\"",
    "set /a SORVALIN_FILES+=1",
    "goto $K$I_next",
    ":$K$I_folder",
    "echo NOT restored, a folder is in the way: \"$P\"",
    "set SORVALIN_RC=1",
    "goto $K$I_next",
    ":$K$I_copy_folder",
    "echo NOT restored, a folder is in the way: \"$P.sorvalin-restore\"",
    "set SORVALIN_RC=1",
    "goto $K$I_next",
    ":$K$I_copy_failed",
    "echo NOT restored, the copy failed: \"$P\"",
    "goto $K$I_left",
    ":$K$I_ren_failed",
    "echo NOT restored, the rename failed: \"$P\"",
    ":$K$I_left",
    "set SORVALIN_RC=1",
    "if exist \"$P.sorvalin-restore\" echo left behind, not the DLL: \"$P.sorvalin-restore\"",
    ":$K$I_next",
};
const char RESTORE_IMPORT[] =
    "\"%SystemRoot%\\System32\\reg.exe\" import \"%~dp0keys.reg\"\r\n"
    "if errorlevel 1 goto keys_failed\r\n"
    "goto keys_check\r\n"
    ":keys_failed\r\n"
    "echo NOT restored, reg import failed: \"%~dp0keys.reg\"\r\n"
    "set SORVALIN_RC=1\r\n"
    ":keys_check\r\n";
const char* const RESTORE_KEY_LINES[] = {
    "\"%SystemRoot%\\System32\\reg.exe\" query \"HKLM\\$P\" >nul 2>nul",
    "if errorlevel 1 goto k$I_failed",
    "echo restored: \"HKLM\\$P\"",
    "set /a SORVALIN_KEYS+=1",
    "goto k$I_next",
    ":k$I_failed",
    "echo NOT restored: \"HKLM\\$P\"",
    "set SORVALIN_RC=1",
    ":k$I_next",
};
const char RESTORE_TAIL[] =
    "if not %SORVALIN_RC%==0 goto not_complete\r\n"
    "echo Restore complete: %SORVALIN_FILES% files, %SORVALIN_KEYS% keys.\r\n"
    "goto end\r\n"
    ":not_complete\r\n"
    "echo Restore NOT complete: see the lines above.\r\n"
    ":end\r\n"
    "if not %SORVALIN_CODE_PAGE%==0 \"%SystemRoot%\\System32\\chcp.com\" %SORVALIN_CODE_PAGE% "
    ">nul\r\n"
    "endlocal & exit /b %SORVALIN_RC%\r\n";

// "%" written as "%%", so that cmd reads each name as it stands.
void WriteBatchText(FileWriter* writer, const char* text) {
  for (; *text != '\0'; ++text)
    WriteBytes(writer, *text == '%' ? "%%" : text, *text == '%' ? 2 : 1);
}

// What a line of restore.cmd's template is filled with: "$P" path, "$N"
// name, "$F" folder, "$K" kind and "$I" index.
struct RestoreFields {
  const char* path;
  const char* name;
  const char* folder;
  char kind;
  int index;
};

// A line of restore.cmd from its fixed text and its fields; then CR LF.
// Paths and names are written as batch text.
void WriteRestoreLine(FileWriter* writer, const char* line, const RestoreFields& fields) {
  for (; *line != '\0'; ++line) {
    char field = line[0] == '$' ? line[1] : '\0';
    if (field == 'P' || field == 'N' || field == 'F') {
      WriteBatchText(writer, field == 'P'   ? fields.path
                             : field == 'N' ? fields.name
                                            : fields.folder);
    } else if (field == 'K') {
      WriteBytes(writer, &fields.kind, 1);
    } else if (field == 'I') {
      char number[16];
      std::snprintf(number, sizeof number, "%d", fields.index);
      WriteAnsi(writer, number);
    } else {
      WriteBytes(writer, line, 1);
      continue;
    }
    ++line;
  }
  WriteAnsi(writer, "\r\n");
}

}  // namespace

void WriteRestoreHead(FileWriter* writer) { WriteAnsi(writer, RESTORE_HEAD); }

void WriteRestoreFileLines(FileWriter* writer, const char* path, const char* folder,
                           const char* name, char kind, int index) {
  const RestoreFields fields = {path, name, folder, kind, index};
  for (const char* line : RESTORE_FILE_LINES) WriteRestoreLine(writer, line, fields);
}

void WriteRestoreImport(FileWriter* writer) { WriteAnsi(writer, RESTORE_IMPORT); }

void WriteRestoreKeyLines(FileWriter* writer, const char* path, int index) {
  const RestoreFields fields = {path, "", "", 'k', index};
  for (const char* line : RESTORE_KEY_LINES) WriteRestoreLine(writer, line, fields);
}

void WriteRestoreTail(FileWriter* writer) { WriteAnsi(writer, RESTORE_TAIL); }
