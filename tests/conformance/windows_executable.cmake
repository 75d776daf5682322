# Checks sorvalin.exe as a Windows user gets it, without running it:
#   - a 64-bit console program;
#   - it imports the system's DLLs only (the C++ runtime is linked in);
#   - its resources hold the string table, the application manifest (type 24,
#     id 1) asking for an administrator, and the version information.
#
# cmake -DEXECUTABLE=sorvalin.exe -DOBJDUMP=<objdump> -DWINDRES=<windres> -P windows_executable.cmake
foreach(variable EXECUTABLE OBJDUMP WINDRES)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${EXECUTABLE}
  OUTPUT_VARIABLE headers ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXECUTABLE} failed: ${errors}")
endif()
set(problems "")
execute_process(COMMAND ${WINDRES} -i ${EXECUTABLE} -O rc
  OUTPUT_VARIABLE resources ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  string(STRIP "${errors}" errors)
  list(APPEND problems "its resources cannot be read: ${errors}")
endif()
function(expect text pattern problem)
  if(NOT text MATCHES "${pattern}")
    list(APPEND problems "${problem}")
    set(problems "${problems}" PARENT_SCOPE)
  endif()
endfunction()

# The program.
expect("${headers}" "file format pei-x86-64" "not an x86-64 PE executable")
expect("${headers}" "Magic[ \t]+020b" "not a PE32+ (64-bit) image")
expect("${headers}" "Subsystem[ \t]+00000003" "not a console (Windows CUI) program")

# Its imports: the system's own DLLs, and the C runtime (msvcrt, or the
# universal C runtime's api-ms-win-crt-* sets).
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  list(APPEND problems "no imported DLLs found")
endif()
set(imported "")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  list(APPEND imported "${dll}")
  if(NOT name MATCHES "^(kernel32|user32|advapi32|msvcrt)\\.dll$"
     AND NOT name MATCHES "^api-ms-win-crt-[a-z0-9-]+\\.dll$")
    list(APPEND problems "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

# The string table.
expect("${resources}" "STRINGTABLE" "no string table")

# The manifest: once, as resource 24 id 1, asking for an administrator.
string(REGEX MATCHALL "/\\* Type: 24" manifests "${resources}")
list(LENGTH manifests manifest_count)
if(NOT manifest_count EQUAL 1)
  list(APPEND problems "${manifest_count} manifest resources, not one")
endif()
expect("${resources}" "\n1 24 " "no manifest with id 1")
expect("${resources}" "requestedExecutionLevel level=\"\"requireAdministrator\"\""
  "the manifest does not ask for requireAdministrator")
expect("${resources}" "uiAccess=\"\"false\"\"" "the manifest does not set uiAccess false")

# The version information, in US English.
expect("${resources}" "\n1 VERSIONINFO" "no version information")
expect("${resources}" "FILEVERSION 1, 0, 0, 0" "file version is not 1.0")
expect("${resources}" "PRODUCTVERSION 1, 0, 0, 0" "product version is not 1.0")
expect("${resources}" "BLOCK \"040904B0\"" "no US English string block")
expect("${resources}" "VALUE \"Translation\", 0x409, 1200" "no US English translation entry")
foreach(pair
    "ProductName=Sorvalin"
    "ProductVersion=1.0"
    "FileVersion=1.0"
    "FileDescription=Sorvalin keyboard layout uninstaller"
    "OriginalFilename=sorvalin.exe")
  string(REGEX REPLACE "=.*" "" key "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
  string(REPLACE "." "\\." pattern "VALUE \"${key}\", \"${value}\"")
  expect("${resources}" "${pattern}" "version information lacks ${key} \"${value}\"")
endforeach()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "${EXECUTABLE}:\n  ${listed}")
endif()
list(JOIN imported ", " imported)
message(STATUS "${EXECUTABLE}: 64-bit console program importing ${imported}; "
  "string table, manifest and version information present")
