# The Windows distribution: one ZIP holding sorvalin.exe, README.md and a
# sample Tembrisk.inf, made with "cpack" in the build directory. Only the
# Windows build has a package; its executable needs no DLL of its own.
if(NOT WIN32)
  return()
endif()

install(TARGETS sorvalin RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Tembrisk.sample.inf
        DESTINATION . RENAME Tembrisk.inf)

set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME sorvalin)
set(CPACK_PACKAGE_VENDOR Sorvalin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Uninstaller of the Meridale keyboard layouts")
set(CPACK_PACKAGE_FILE_NAME "sorvalin-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
include(CPack)
