# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads
# variant, g++-mingw-w64-x86-64-posix), the libraries that Debian does not
# build for it made by scripts/windows-deps.sh, and the programs run under
# Wine (tests too).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DVORKAS_MINGW_PREFIX=$(scripts/windows-deps.sh) ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Where SDL2, libpng, zlib and CLI11 were installed for mingw; also seen by
# the checks CMake compiles on its own.
set(VORKAS_MINGW_PREFIX "" CACHE PATH "The mingw libraries made by scripts/windows-deps.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORKAS_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VORKAS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the mingw libraries alone, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VORKAS_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# No DLL that Windows itself lacks: the compiler's runtimes, winpthread and
# every library linked in whole.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Files and the standard streams untranslated, as on every other system (no
# CR added before a LF), and the arguments as given (no wildcards expanded).
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
       " /usr/x86_64-w64-mingw32/lib/binmode.o /usr/x86_64-w64-mingw32/lib/CRT_noglob.o")
# Debian's wine64 keeps its program off PATH. Its prefix (the Windows
# folders and registry it makes at the first start) is the build folder's
# own, not the user's ~/.wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
      /usr/lib/wine/wine64)
endif()
