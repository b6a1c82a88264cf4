# Installs the build into PREFIX and checks that every program, manual page,
# the desktop entry, the icon, the metainfo and the licences arrived.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
foreach(program ${PROGRAMS})
  if(NOT EXISTS ${PREFIX}/bin/${program})
    message(FATAL_ERROR "bin/${program} not installed")
  endif()
  if(NOT EXISTS ${PREFIX}/share/man/man1/${program}.1.gz)
    message(FATAL_ERROR "no manual page for ${program}")
  endif()
endforeach()
foreach(path share/applications/vorkas.desktop share/icons/hicolor/64x64/apps/vorkas.png
             share/icons/hicolor/512x512/apps/vorkas.png
             share/metainfo/io.github.vorkas.vorkas.metainfo.xml share/doc/vorkas/copyright
             share/doc/vorkas/LICENSE share/doc/vorkas/CC-BY-SA-4.0.txt)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "${path} not installed")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
