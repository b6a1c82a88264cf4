# Companion commands: PNG twins of pictures, the print preview, the gallery,
# with their manual pages, desktop entry and tests.

# Picture files read and PNGs written: shared with the window program, so
# without a back end of its own.
add_library(vorkas_png STATIC
  src/companions/companion_io.cpp
  src/companions/picture_image.cpp
  src/companions/picture_png.cpp
  src/companions/temporaries.cpp)
target_include_directories(vorkas_png PUBLIC src)
target_link_libraries(vorkas_png PUBLIC vorkas_core vorkas_platform_common PNG::PNG)

add_library(vorkas_companion STATIC
  src/companions/escp_decode.cpp
  src/companions/gallery.cpp
  src/companions/poster.cpp
  src/companions/region_precision.cpp
  src/companions/smooth_colour.cpp)
target_include_directories(vorkas_companion PUBLIC src)
target_link_libraries(vorkas_companion PUBLIC vorkas_png vorkas_core vorkas_headless
                      vorkas_platform_common PNG::PNG vorkas_cli)

# The window program's screenshots are the 4:3 PNGs of vorkas-png.
if(TARGET vorkas)
  target_link_libraries(vorkas PRIVATE vorkas_png vorkas_cli)
  add_test(NAME window_front_end
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/front_end_test.sh
            $<TARGET_FILE:vorkas> $<TARGET_FILE:vorkas-script> $<TARGET_FILE:vorkas-render>
            $<TARGET_FILE:vorkas-png> $<TARGET_FILE:compare_window>)
  set_tests_properties(window_front_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

foreach(command print-preview png gallery)
  string(REPLACE "-" "_" source ${command})
  add_executable(vorkas-${command} programs/vorkas_${source}.cpp)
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
if(NOT CMAKE_CROSSCOMPILING)
  # The movie's parts on a Slurm cluster, beside the movie itself.
  install(PROGRAMS scripts/movie-slurm.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME vorkas-movie-slurm)
endif()

# FFmpeg's libraries are this machine's: a cross build has no movie.
if(NOT CMAKE_CROSSCOMPILING)
  include(cmake/movie.cmake)
endif()

# ---- tests, a binary of their own ----
# Not in the Windows build: they drive the commands through a terminal (a
# pseudo-terminal) and POSIX files of every kind.
if(VORKAS_BUILD_TESTS AND NOT WIN32)
  file(GLOB COMPANION_TEST_SOURCES CONFIGURE_DEPENDS tests/companions/*.cpp)
  add_executable(vorkas_companion_tests ${COMPANION_TEST_SOURCES} tests/support/script_run.cpp)
  target_include_directories(vorkas_companion_tests PRIVATE tests)
  target_link_libraries(vorkas_companion_tests PRIVATE vorkas_companion GTest::gtest_main)
  set(tested_programs vorkas-script vorkas-render vorkas-print-preview vorkas-png vorkas-gallery)
  if(TARGET vorkas-movie)
    list(APPEND tested_programs vorkas-movie)
  endif()
  foreach(program ${tested_programs})
    string(REPLACE "-" "_" variable ${program})
    vorkas_test_program(${program} ${variable})
  endforeach()
  target_compile_definitions(vorkas_companion_tests PRIVATE
    VORKAS_SCRIPT="${vorkas_script}"
    VORKAS_RENDER="${vorkas_render}"
    VORKAS_PRINT_PREVIEW="${vorkas_print_preview}"
    VORKAS_PNG="${vorkas_png}"
    VORKAS_GALLERY="${vorkas_gallery}"
    PROJECT_VERSION="${PROJECT_VERSION}"
    VORKAS_MAN_FOLDER="${CMAKE_CURRENT_SOURCE_DIR}/docs/man")
  if(TARGET vorkas)
    target_compile_definitions(vorkas_companion_tests PRIVATE
      VORKAS_EXPLORER="$<TARGET_FILE:vorkas>")
    add_dependencies(vorkas_companion_tests vorkas)
  endif()
  if(TARGET vorkas-movie)
    target_compile_definitions(vorkas_companion_tests PRIVATE VORKAS_MOVIE="${vorkas_movie}")
  endif()
  add_dependencies(vorkas_companion_tests ${tested_programs})
  include(GoogleTest)
  gtest_discover_tests(vorkas_companion_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# What an install puts in place; the package's parts are not made in a
# cross build.
if(NOT CMAKE_CROSSCOMPILING)
  set(INSTALLED_PROGRAMS vorkas-script vorkas-render vorkas-print-preview vorkas-png vorkas-gallery
      vorkas-movie vorkas-movie-slurm)
  if(TARGET vorkas)
    list(APPEND INSTALLED_PROGRAMS vorkas)
  endif()
  string(REPLACE ";" "," INSTALLED_PROGRAMS_ARG "${INSTALLED_PROGRAMS}")
  add_test(NAME install_puts_programs_pages_and_desktop_entry
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install_check
            "-DPROGRAMS=${INSTALLED_PROGRAMS_ARG}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_install.cmake)
endif()
