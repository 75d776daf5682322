# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers give the C++ runtime the thread support that GoogleTest needs;
# linking statically keeps that runtime inside each executable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests of the Windows build run under Wine, in the caller's WINEPREFIX (and
# DISPLAY, when a test needs one). A caller that names no prefix gets one of
# the build's own, <build>/wine-prefix, created by the first test that runs,
# so that no test ever touches ~/.wine. WINEDEBUG defaults to quiet.
#
# The emulator is a list: /bin/sh runs the line below with the test program
# and its arguments as "$@".
find_program(SORVALIN_WINE NAMES wine)
if(SORVALIN_WINE)
  set(SORVALIN_WINE_DEFAULT_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    /bin/sh -c
    "WINEPREFIX=\"\${WINEPREFIX:-${SORVALIN_WINE_DEFAULT_PREFIX}}\" WINEDEBUG=\"\${WINEDEBUG--all}\" exec \"${SORVALIN_WINE}\" \"\$@\""
    sorvalin-wine)
endif()
