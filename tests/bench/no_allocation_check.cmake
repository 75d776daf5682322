cmake_minimum_required(VERSION 3.16)
# Fails when an object of the program's own code (the archive ARCHIVE, that is
# sorvalin_core) references a heap allocation function: malloc and its kin,
# strdup, or any operator new or delete.
#   cmake -DNM=nm -DARCHIVE=libsorvalin_core.a -P no_allocation_check.cmake
execute_process(COMMAND ${NM} -u ${ARCHIVE} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} -u ${ARCHIVE} failed")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(names "")
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(line MATCHES "^U (.+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
# What the objects call must be seen at all, or this check checks nothing:
# SENTINEL, a service the archive calls (os::ReadProfileString unless told).
if(NOT SENTINEL)
  set(SENTINEL "_ZN2os17ReadProfileStringEPKcS1_S1_PcjS1_")
endif()
if(NOT "${SENTINEL}" IN_LIST names)
  message(FATAL_ERROR "no reference to ${SENTINEL} in ${ARCHIVE}: is it the program's own code?")
endif()
set(found "")
foreach(name ${names})
  if(name MATCHES "^(malloc|calloc|realloc|reallocarray|free|strdup|strndup|aligned_alloc|posix_memalign|memalign|valloc|pvalloc)(@.*)?$"
     OR name MATCHES "^_Zn[wa]" OR name MATCHES "^_Zd[la]")
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the program's own code references heap allocation: ${found}")
endif()
message(STATUS "${ARCHIVE}: no heap allocation function referenced")
