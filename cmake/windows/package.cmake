# The Windows packages: a ZIP of the programs with the README, the licences
# and the manual pages as HTML, and an NSIS installer that puts the same in
# place with a Start-menu entry and the icon (cpack -G ZIP / -G NSIS in the
# build folder). vorkas-movie is not among the programs: Debian builds no
# FFmpeg for Windows.
set(VORKAS_WINDOWS_ICON "" CACHE FILEPATH "vorkas.ico, made of a native build's icon set")
set(installed)
foreach(program vorkas vorkas-script vorkas-render vorkas-png vorkas-print-preview vorkas-gallery)
  if(TARGET ${program})
    list(APPEND installed ${program})
  endif()
endforeach()
install(TARGETS ${installed} RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(DIRECTORY LICENSES/ DESTINATION licences)
# What every program carries inside it: SDL2, libpng, zlib, CLI11 and
# mingw-w64's runtime.
install(DIRECTORY ${VORKAS_MINGW_PREFIX}/share/licenses/ DESTINATION licences)
if(EXISTS /usr/share/doc/mingw-w64-common/copyright)
  install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licences/mingw-w64)
endif()

# The manual pages as HTML, by this machine's mandoc.
find_program(VORKAS_MANDOC mandoc REQUIRED)
set(manual)
foreach(program ${installed})
  set(page ${CMAKE_SOURCE_DIR}/docs/man/${program}.1)
  set(out ${CMAKE_BINARY_DIR}/manual/${program}.html)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
    COMMAND sh -c "\"$1\" -T html \"$2\" > \"$3\"" sh ${VORKAS_MANDOC} ${page} ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND manual ${out})
endforeach()
add_custom_target(windows_manual ALL DEPENDS ${manual})
install(FILES ${manual} DESTINATION manual)

if(VORKAS_WINDOWS_ICON AND TARGET vorkas)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/icon.rc.in ${CMAKE_BINARY_DIR}/icon.rc @ONLY)
  target_sources(vorkas PRIVATE ${CMAKE_BINARY_DIR}/icon.rc)
  set(CPACK_NSIS_MUI_ICON ${VORKAS_WINDOWS_ICON})
  set(CPACK_NSIS_MUI_UNIICON ${VORKAS_WINDOWS_ICON})
endif()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME Vorkas)
set(CPACK_PACKAGE_VENDOR "The Vorkas developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME Vorkas-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vorkas)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The Start menu's entry: the explorer, as Vorkas.
set(CPACK_PACKAGE_EXECUTABLES vorkas Vorkas)
set(CPACK_NSIS_INSTALLED_ICON_NAME vorkas.exe)
set(CPACK_NSIS_DISPLAY_NAME Vorkas)
set(CPACK_NSIS_PACKAGE_NAME Vorkas)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for 64-bit programs (NSIS makes 32-bit ones unless
# told): its Target stands beside the compressor, on the template's line.
set(CPACK_NSIS_COMPRESSOR "lzma\nTarget amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
