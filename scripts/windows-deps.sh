#!/usr/bin/env bash
# The libraries of the Windows build that Debian does not build for mingw:
# SDL2, libpng and zlib from Debian's own source packages of the versions
# this Debian ships (those apt would install here), built with the mingw toolchain; CLI11's headers
# from libcli11-dev. Prints the folder they are installed in.
#
# The folder lives outside the checkout, in $VORKAS_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/vorkas), named after the source versions, the
# compiler's version and this script's and the toolchain file's contents:
# a later run on the same machine takes it as it is, a change of any of them
# builds anew. A build is made in a folder of its own and moved into place
# whole, under a lock, so an interrupted or concurrent run leaves no half.
#   scripts/windows-deps.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$here/cmake/x86_64-w64-mingw32.cmake
cache=${VORKAS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorkas}/mingw
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

# The source package and version behind each development package as this
# machine's archives ship it (installed or not: an installed one may be
# older than any the archive still has).
sources=()
for package in libsdl2-dev libpng-dev zlib1g-dev; do
  sources+=("$(apt-cache show --no-all-versions "$package" | awk '
    /^Version:/ { version = $2 }
    /^Source:/ { source = $2; if ($3 != "") { version = $3; gsub(/[()]/, "", version) } }
    END { print source "=" version }')")
done
compiler=$(dpkg-query -W -f='${Package}=${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libcli11-dev)
key=$({
  printf '%s\n' "${sources[@]}" "$compiler"
  cat "$0" "$toolchain"
} | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/complete" ]; then
  touch "$prefix/complete"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 9> "$cache/lock"
flock 9
if [ -f "$prefix/complete" ]; then
  echo "$prefix"
  exit 0
fi
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Everything is installed into its final path (CMake's configuration files
# name it), then moved there from the building folder's copy.
rm -rf "$prefix"
stage=$work/stage
{
  echo "Building SDL2, libpng and zlib for mingw from ${sources[*]} into $prefix"

  # Debian's source entries for this call alone: the machine's own Debian
  # archives as deb-src, with lists and a cache of their own, so that the
  # system's apt set-up is not touched.
  apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas: each one whose URIs are Debian's, as deb-src.
    awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      "$file" >> "$apt/parts/debian.sources"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$file" >> "$apt/sources.list"
  done
  touch "$apt/sources.list"
  options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root
    -o Debug::NoLocking=1)
  apt-get "${options[@]}" update -qq
  # An archive may list a source it does not serve (a mirror of the main
  # archive alone): then the newest of the others that it does.
  mkdir "$work/src"
  built=()
  for wanted in "${sources[@]}"; do
    name=${wanted%%=*}
    versions=("${wanted#*=}")
    while read -r version; do
      [ "$version" = "${wanted#*=}" ] || versions+=("$version")
    done < <(apt-cache "${options[@]}" showsrc "$name" | awk '/^Version:/ { print $2 }' | sort -Vru)
    fetched=""
    for version in "${versions[@]}"; do
      if (cd "$work/src" && apt-get "${options[@]}" source -qq "$name=$version"); then
        fetched=$name=$version
        break
      fi
      echo "$name $version: not to be had, trying an older one"
    done
    if [ -z "$fetched" ]; then
      echo "$name: no version of its source could be fetched"
      exit 1
    fi
    built+=("$fetched")
  done

  cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORKAS_MINGW_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")

  # zlib: its own configure script, the static library alone.
  zlib=$(find "$work/src" -maxdepth 1 -type d -name 'zlib-*')
  (cd "$zlib" && CHOST=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix ./configure --static)
  make -C "$zlib" -j"$jobs" libz.a
  mkdir -p "$stage/include" "$stage/lib"
  cp "$zlib/zlib.h" "$zlib/zconf.h" "$stage/include/"
  cp "$zlib/libz.a" "$stage/lib/"
  # The later builds find zlib where it will be.
  mkdir -p "$(dirname "$prefix")"
  ln -s "$stage" "$prefix"

  libpng=$(find "$work/src" -maxdepth 1 -type d -name 'libpng1.6-*')
  cmake -S "$libpng" -B "$work/libpng" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DZLIB_ROOT="$prefix" -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON
  cmake --build "$work/libpng" -j"$jobs" --target png_static
  cmake --install "$work/libpng"

  sdl=$(find "$work/src" -maxdepth 1 -type d -name 'libsdl2-*')
  cmake -S "$sdl" -B "$work/sdl" "${cross[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  cmake --build "$work/sdl" -j"$jobs"
  cmake --install "$work/sdl"

  # The licences of what every program carries inside it.
  mkdir -p "$stage/share/licenses/zlib" "$stage/share/licenses/libpng" "$stage/share/licenses/CLI11"
  cp "$zlib/LICENSE" "$stage/share/licenses/zlib/"
  cp "$libpng/LICENSE" "$stage/share/licenses/libpng/"
  cp /usr/share/doc/libcli11-dev/copyright "$stage/share/licenses/CLI11/"

  # CLI11 is headers only: Debian's, with its CMake configuration beside them.
  cp -r /usr/include/CLI "$stage/include/"
  mkdir -p "$stage/share/cmake"
  cp -r /usr/share/cmake/CLI11 "$stage/share/cmake/"
} >&2
rm "$prefix"
printf '%s\n' "${built[@]}" "$compiler" > "$stage/complete"
mv "$stage" "$prefix"
# Builds for other versions that no run has taken for a month.
find "$cache" -mindepth 2 -maxdepth 2 -name complete -mtime +30 -printf '%h\n' | xargs -r rm -rf
echo "$prefix"
