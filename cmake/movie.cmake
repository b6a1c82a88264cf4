# vorkas-movie: zoom flights encoded with FFmpeg's libraries. FFmpeg stays
# here; the core never sees it.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libswscale libavutil)

add_library(vorkas_movie STATIC
  src/movie/movie_av.cpp
  src/movie/movie_compare.cpp
  src/movie/movie_encode.cpp
  src/movie/movie_frames.cpp
  src/movie/movie_join.cpp
  src/movie/movie_path.cpp)
target_include_directories(vorkas_movie PUBLIC src)
target_link_libraries(vorkas_movie PUBLIC vorkas_companion PkgConfig::FFMPEG)

add_executable(vorkas-movie programs/vorkas_movie.cpp)
target_link_libraries(vorkas-movie PRIVATE vorkas_movie)
install(TARGETS vorkas-movie RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- its tests: the flight's numbers, and movies read back by FFmpeg's tools ----
if(VORKAS_BUILD_TESTS)
  find_program(FFMPEG_PROGRAM ffmpeg)
  find_program(FFPROBE_PROGRAM ffprobe)
  add_executable(vorkas_movie_tests tests/movie/movie_test.cpp
                 tests/companions/companion_test_support.cpp tests/support/script_run.cpp)
  target_include_directories(vorkas_movie_tests PRIVATE tests)
  target_link_libraries(vorkas_movie_tests PRIVATE vorkas_movie GTest::gtest_main)
  target_compile_definitions(vorkas_movie_tests PRIVATE
    VORKAS_SCRIPT="$<TARGET_FILE:vorkas-script>"
    VORKAS_RENDER="$<TARGET_FILE:vorkas-render>"
    VORKAS_MOVIE="$<TARGET_FILE:vorkas-movie>"
    FFMPEG="${FFMPEG_PROGRAM}"
    FFPROBE="${FFPROBE_PROGRAM}"
    MOVIE_SLURM="${CMAKE_SOURCE_DIR}/scripts/movie-slurm.sh")
  add_dependencies(vorkas_movie_tests vorkas-script vorkas-render vorkas-movie)
  gtest_discover_tests(vorkas_movie_tests DISCOVERY_TIMEOUT 60)

  # A single-node Slurm of the test's own renders a movie in four parts.
  # Exit 77 (skipped) only outside CI, where the daemons cannot be started.
  add_test(NAME movie_on_slurm
    COMMAND ${CMAKE_SOURCE_DIR}/tests/movie/slurm_test.sh $<TARGET_FILE:vorkas-render>
            $<TARGET_FILE:vorkas-movie> ${CMAKE_SOURCE_DIR}/scripts/movie-slurm.sh)
  set_tests_properties(movie_on_slurm PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
