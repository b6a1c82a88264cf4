# vorkas-movie: zoom flights encoded with FFmpeg's libraries. FFmpeg stays
# here; the core never sees it.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libswscale libavutil)

add_library(vorkas_movie STATIC
  tools/movie/movie_frames.cpp
  tools/movie/movie_path.cpp
  tools/movie/movie_video.cpp)
target_include_directories(vorkas_movie PUBLIC tools)
target_link_libraries(vorkas_movie PUBLIC vorkas_companion PkgConfig::FFMPEG)

add_executable(vorkas-movie tools/movie/movie_main.cpp)
target_link_libraries(vorkas-movie PRIVATE vorkas_movie)
install(TARGETS vorkas-movie RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
