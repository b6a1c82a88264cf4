# What a desktop gets besides the programs (manual pages, the desktop entry,
# the icon in the theme's sizes, the AppStream metainfo, the licences) and
# the Debian package CPack makes of it all: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

# The day of the version in project(); the manual pages carry it too.
set(VORKAS_RELEASE_DATE 2026-12-24)
set(VORKAS_APP_ID io.github.vorkas.vorkas CACHE STRING "The AppStream component id")
set(VORKAS_HOMEPAGE https://github.com/vorkas/vorkas CACHE STRING
    "The project's home, for the package and the metainfo (its screenshot lies there)")
set(VORKAS_MAINTAINER "The Vorkas developers <vorkas@users.noreply.github.com>" CACHE STRING
    "The Debian package's maintainer")

# ---- manual pages, compressed as Debian keeps them ----
file(GLOB VORKAS_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(VORKAS_MAN_GZ)
foreach(page ${VORKAS_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(out ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${page} ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND VORKAS_MAN_GZ ${out})
endforeach()
install(FILES ${VORKAS_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- the icon: every size of the theme drawn by tools/make_icon.cpp from
# the explorer's own counts, on a transparent ground ----
add_executable(make_icon tools/make_icon.cpp)
target_link_libraries(make_icon PRIVATE vorkas_png vorkas_core vorkas_headless PNG::PNG)
set(VORKAS_ICONS)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(folder ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  add_custom_command(OUTPUT ${folder}/vorkas.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND make_icon ${size} ${folder}/vorkas.png
    DEPENDS make_icon VERBATIM)
  list(APPEND VORKAS_ICONS ${folder}/vorkas.png)
endforeach()
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

configure_file(${CMAKE_SOURCE_DIR}/docs/vorkas.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${VORKAS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${VORKAS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/docs/vorkas.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/docs/copyright ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/LICENSES/CC-BY-SA-4.0.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's changelog: a new entry with each version above.
configure_file(${CMAKE_SOURCE_DIR}/docs/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/changelog
          ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(vorkas_desktop_files ALL
  DEPENDS ${VORKAS_MAN_GZ} ${VORKAS_ICONS} ${CMAKE_BINARY_DIR}/changelog.gz)

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorkas)
set(CPACK_PACKAGE_VENDOR "The Vorkas developers")
set(CPACK_PACKAGE_CONTACT "${VORKAS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven explorer of the Mandelbrot and Julia sets")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VORKAS_HOMEPAGE}")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vorkas explores the Mandelbrot set and the Julia sets of the same map from
the keyboard, on the 640 x 350, 16-colour screen of an EGA monitor shown in a
window. Pictures are computed row by row with the exact extended-precision
iteration, zoomed into with a cursor box, loaded, traced to their parents and
printed as an Epson dot-matrix printer would.
.
Companion commands compute pictures and posters of any size without a window
(vorkas-render), turn pictures into PNG files (vorkas-png), preview the
printer's output (vorkas-print-preview), lay out a folder of pictures as a
family tree in a web page (vorkas-gallery), fly down a picture's family tree
in a zoom movie (vorkas-movie) and drive the whole explorer from a key script
(vorkas-script).")
include(CPack)

# ---- tests: the package as apt meets it, and the metadata files ----
set(VORKAS_PACKAGED_PROGRAMS vorkas-script vorkas-render vorkas-print-preview vorkas-png
    vorkas-gallery vorkas-movie)
if(TARGET vorkas)
  list(APPEND VORKAS_PACKAGED_PROGRAMS vorkas)
endif()
# The compiler's name and version (.comment) tells a user nothing: gone from
# every program, as Debian's own packages have it.
if(CMAKE_OBJCOPY)
  foreach(program ${VORKAS_PACKAGED_PROGRAMS})
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}> VERBATIM)
  endforeach()
endif()
# A sanitizer build is no one's package: its programs are checked elsewhere.
if(NOT VORKAS_SANITIZE)
  foreach(mode contents lintian)
    add_test(NAME package_${mode}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${mode} ${CMAKE_BINARY_DIR}
              ${PROJECT_VERSION} ${VORKAS_PACKAGED_PROGRAMS})
    set_tests_properties(package_${mode} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()
add_test(NAME man_pages_lint
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/metadata_test.sh man ${VORKAS_MAN_PAGES})
add_test(NAME metainfo_validates
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/metadata_test.sh metainfo
          ${CMAKE_BINARY_DIR}/${VORKAS_APP_ID}.metainfo.xml)
add_test(NAME desktop_entry_validates
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/metadata_test.sh desktop
          ${CMAKE_SOURCE_DIR}/docs/vorkas.desktop)
set_tests_properties(man_pages_lint metainfo_validates desktop_entry_validates
                     PROPERTIES SKIP_RETURN_CODE 77)

# The icon set as a desktop shows it, size by size.
if(VORKAS_BUILD_TESTS)
  add_executable(icon_test tests/package/icon_test.cpp)
  target_link_libraries(icon_test PRIVATE PNG::PNG GTest::gtest_main)
  target_compile_definitions(icon_test PRIVATE VORKAS_ICONS_DIR="${CMAKE_BINARY_DIR}/icons/hicolor")
  add_dependencies(icon_test vorkas_desktop_files)
  include(GoogleTest)
  gtest_discover_tests(icon_test DISCOVERY_TIMEOUT 60)
endif()
