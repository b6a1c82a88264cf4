# Companion commands: PNG twins of pictures, the print preview, the gallery,
# with their manual pages, desktop entry and tests.

add_library(vorkas_companion STATIC
  tools/companions/companion_io.cpp
  tools/companions/escp_decode.cpp
  tools/companions/gallery.cpp
  tools/companions/picture_image.cpp
  tools/companions/picture_png.cpp
  tools/companions/poster.cpp)
target_include_directories(vorkas_companion PUBLIC tools src)
target_link_libraries(vorkas_companion PUBLIC vorkas_core vorkas_headless vorkas_platform_common
                      PNG::PNG vorkas_cli)

foreach(command print-preview png gallery)
  string(REPLACE "-" "_" source ${command})
  add_executable(vorkas-${command} tools/companions/${source}_main.cpp)
  target_link_libraries(vorkas-${command} PRIVATE vorkas_companion)
endforeach()
# The poster mode of vorkas-render writes PNGs with the companions' writer.
target_link_libraries(vorkas-render PRIVATE vorkas_companion)

include(GNUInstallDirs)
install(TARGETS vorkas-script vorkas-render vorkas-print-preview vorkas-png vorkas-gallery
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vorkas)
  install(TARGETS vorkas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---- tests, a binary of their own ----
if(VORKAS_BUILD_TESTS)
  file(GLOB COMPANION_TEST_SOURCES CONFIGURE_DEPENDS tests/companions/*.cpp)
  add_executable(vorkas_companion_tests ${COMPANION_TEST_SOURCES} tests/support/script_run.cpp)
  target_include_directories(vorkas_companion_tests PRIVATE tests)
  target_link_libraries(vorkas_companion_tests PRIVATE vorkas_companion GTest::gtest_main)
  foreach(program vorkas-script vorkas-render vorkas-print-preview vorkas-png vorkas-gallery)
    string(REPLACE "-" "_" variable ${program})
    vorkas_test_program(${program} ${variable})
  endforeach()
  target_compile_definitions(vorkas_companion_tests PRIVATE
    VORKAS_SCRIPT="${vorkas_script}"
    VORKAS_RENDER="${vorkas_render}"
    VORKAS_PRINT_PREVIEW="${vorkas_print_preview}"
    VORKAS_PNG="${vorkas_png}"
    VORKAS_GALLERY="${vorkas_gallery}"
    PROJECT_VERSION="${PROJECT_VERSION}")
  if(TARGET vorkas)
    target_compile_definitions(vorkas_companion_tests PRIVATE
      VORKAS_EXPLORER="$<TARGET_FILE:vorkas>")
    add_dependencies(vorkas_companion_tests vorkas)
  endif()
  add_dependencies(vorkas_companion_tests vorkas-script vorkas-render vorkas-print-preview
                   vorkas-png vorkas-gallery)
  include(GoogleTest)
  gtest_discover_tests(vorkas_companion_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# What an install puts in place; the package's parts are not made in a
# cross build.
if(NOT CMAKE_CROSSCOMPILING)
  set(INSTALLED_PROGRAMS vorkas-script vorkas-render vorkas-print-preview vorkas-png vorkas-gallery)
  if(TARGET vorkas)
    list(APPEND INSTALLED_PROGRAMS vorkas)
  endif()
  string(REPLACE ";" "," INSTALLED_PROGRAMS_ARG "${INSTALLED_PROGRAMS}")
  add_test(NAME install_puts_programs_pages_and_desktop_entry
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install_check
            "-DPROGRAMS=${INSTALLED_PROGRAMS_ARG}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/companions/check_install.cmake)
endif()
