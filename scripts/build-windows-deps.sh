#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, the libraries the panel links, from
# Debian's own source packages (apt-get source, Debian's patches applied).
# Each library is installed into a folder of its own outside the checkout,
# keyed by its Debian version and by the build's recipe (a hash of this
# script and of the toolchain file, so changed options build afresh); its
# pkg-config file is written on every run, which costs nothing:
#   ${COBBLEDEN_WIN_CACHE:-~/.cache/cobbleden-win}/<recipe>/<package>-<version>/
# so a machine builds each version once. The last line printed is the list of
# those folders, separated by ';' (for CMAKE_PREFIX_PATH).
#
# zlib comes ready-built from libz-mingw-w64-dev; GoogleTest from the sources
# that libgtest-dev installs in /usr/src/googletest. libcurl uses Windows' own
# TLS (Schannel) and certificate store, so no OpenSSL is needed.
#
# Only the libraries are built (Release, no tests, tools, examples or
# documents), at the lowest priority, COBBLEDEN_WIN_JOBS at a time (default:
# every core). A first run on a fresh machine takes most of its time in RE2
# and libcurl.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
toolchain="$root/cmake/mingw-w64.cmake"
recipe="$(cat "$root/scripts/build-windows-deps.sh" "$toolchain" | sha256sum | cut -c1-12)"
cache="${COBBLEDEN_WIN_CACHE:-$HOME/.cache/cobbleden-win}/$recipe"
triple=x86_64-w64-mingw32
jobs="${COBBLEDEN_WIN_JOBS:-$(nproc)}"
mkdir -p "$cache"

log() { echo "build-windows-deps: $*" >&2; }

# CPU seconds (user + system) used so far by the programs this script has
# run, and the wall clock: each library's cost is logged when it is done.
# (`times` runs in this shell, not in a subshell, which would count nothing.)
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
cpu_now() {
  times >"$times_file"
  cpu="$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); s += a[1] * 60 + a[2] } printf "%.1f", s }' "$times_file")"
}
mark_cpu=0
mark_wall=0
mark() { cpu_now; mark_cpu="$cpu"; mark_wall="$(date +%s)"; }
since_mark() {
  cpu_now
  spent="$(awk -v a="$cpu" -v b="$mark_cpu" -v w="$(($(date +%s) - mark_wall))" \
    'BEGIN { printf "%.1f CPU s, %d s wall", a - b, w }')"
}

# The versions of a source package Debian offers, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u |
    sort -r -V
}

# Sets $version and $prefix for a source package: an already built version if
# there is one (newest first), else the newest that downloads; in that case
# $srcdir is its unpacked, patched source.
srcdir=""
prepare() {
  local pkg="$1" v work
  version=""
  srcdir=""
  local versions
  versions="$(source_versions "$pkg")"
  if [ -z "$versions" ]; then
    log "no source package $pkg: is deb-src enabled (scripts/install-deps.sh) and apt-get update run?"
    exit 1
  fi
  for v in $versions; do
    if [ -f "$cache/$pkg-${v//:/_}/.done" ]; then
      version="$v"
      prefix="$cache/$pkg-${v//:/_}"
      return 0
    fi
  done
  mark
  work="$cache/.src/$pkg"
  rm -rf "$work"
  mkdir -p "$work"
  for v in $versions; do
    if (cd "$work" && apt-get source -qq "$pkg=$v" >/dev/null 2>&1); then
      version="$v"
      break
    fi
    rm -rf "${work:?}"/*
  done
  if [ -z "$version" ]; then
    log "could not download the source of $pkg"
    exit 1
  fi
  srcdir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  prefix="$cache/$pkg-${version//:/_}"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  since_mark
  log "fetched $pkg $version ($spent)"
  mark
}

finish() {
  since_mark
  log "built $1 ($spent)"
  touch "$prefix/.done"
  rm -rf "$cache/.src/$1"
}

cmake_build() {
  local src="$1"
  shift
  # -O2 rather than Release's -O3: much the same code, made in less time.
  nice -n 19 cmake -S "$src" -B "$src/build-win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  since_mark
  log "  configured ($spent)"
  nice -n 19 ninja -C "$src/build-win" -j"$jobs" install >/dev/null
}

write_pc() {
  # name version cflags libs [requires]
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 (cross-built for Windows)
Version: $2
Requires.private: ${5:-}
Cflags: $3
Libs: $4
EOF
}

prefixes=()

# zlib, as Debian ships it for mingw-w64.
zlib_prefix="$cache/zlib-mingw"
mkdir -p "$zlib_prefix/lib/pkgconfig"
zv="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
prefix="$zlib_prefix"
write_pc zlib "$zv" "-I/usr/$triple/include" "-L/usr/$triple/lib -lz"
prefixes+=("$zlib_prefix")

# nlohmann-json: header-only, installed with its CMake package files.
prepare nlohmann-json3
if [ -n "$srcdir" ]; then
  cmake_build "$srcdir" -DJSON_BuildTests=OFF -DJSON_Install=ON
  finish nlohmann-json3
fi
prefixes+=("$prefix")

# cpp-httplib: header-only upstream; Debian's patches are applied to the
# header.
prepare cpp-httplib
if [ -n "$srcdir" ]; then
  mkdir -p "$prefix/include"
  cp "$srcdir/httplib.h" "$prefix/include/"
  finish cpp-httplib
fi
write_pc cpp-httplib "${version}" "-I$prefix/include" "-lws2_32"
prefixes+=("$prefix")

# pugixml
prepare pugixml
if [ -n "$srcdir" ]; then
  cmake_build "$srcdir" -DPUGIXML_BUILD_TESTS=OFF
  finish pugixml
fi
write_pc pugixml "$version" "-I$prefix/include" "-L$prefix/lib -lpugixml"
prefixes+=("$prefix")

# RE2
prepare re2
if [ -n "$srcdir" ]; then
  # Debian's source leaves out the generated tables; its build makes them
  # again (from unicode-data), and so does this one.
  (cd "$srcdir" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake_build "$srcdir" -DRE2_BUILD_TESTING=OFF
  finish re2
fi
write_pc re2 "$version" "-I$prefix/include" "-L$prefix/lib -lre2"
prefixes+=("$prefix")

# libdeflate: a Makefile that knows mingw (and names the static library as
# Windows does).
prepare libdeflate
if [ -n "$srcdir" ]; then
  nice -n 19 make -C "$srcdir" -j"$jobs" CC="$triple-gcc-posix" AR="$triple-ar" \
    libdeflatestatic.lib >/dev/null
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$srcdir/libdeflate.h" "$prefix/include/"
  cp "$srcdir/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  finish libdeflate
fi
write_pc libdeflate "$version" "-I$prefix/include -DLIBDEFLATE_STATIC" "-L$prefix/lib -ldeflate"
prefixes+=("$prefix")

# libzip, with zlib only (no bzip2, lzma or crypto back ends).
prepare libzip
if [ -n "$srcdir" ]; then
  cmake_build "$srcdir" -DCMAKE_PREFIX_PATH="$zlib_prefix" \
    -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  finish libzip
fi
write_pc libzip "$version" "-I$prefix/include" "-L$prefix/lib -lzip -L/usr/$triple/lib -lz -lbcrypt -ladvapi32"
prefixes+=("$prefix")

# minizip: from zlib's source package (contrib/minizip), as Debian builds it.
prepare zlib
if [ -n "$srcdir" ]; then
  mz="$srcdir/contrib/minizip"
  mkdir -p "$prefix/include/minizip" "$prefix/lib" "$mz/obj"
  for c in ioapi zip unzip iowin32 mztools; do
    nice -n 19 "$triple-gcc-posix" -O2 -I"/usr/$triple/include" -c "$mz/$c.c" -o "$mz/obj/$c.o"
  done
  "$triple-ar" rcs "$prefix/lib/libminizip.a" "$mz"/obj/*.o
  cp "$mz"/{ioapi,zip,unzip,iowin32,mztools,crypt}.h "$prefix/include/minizip/"
  finish zlib
fi
write_pc minizip "$version" "-I$prefix/include" "-L$prefix/lib -lminizip -L/usr/$triple/lib -lz"
prefixes+=("$prefix")

# libcurl: HTTP(S) only, Schannel, zlib.
prepare curl
if [ -n "$srcdir" ]; then
  cmake_build "$srcdir" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_DISABLE_NTLM=ON \
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="/usr/$triple/include" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a"
  finish curl
fi
write_pc libcurl "$version" "-I$prefix/include -DCURL_STATICLIB" \
  "-L$prefix/lib -lcurl -L/usr/$triple/lib -lz -lws2_32 -lcrypt32 -lsecur32 -lbcrypt -ladvapi32 -lnormaliz"
prefixes+=("$prefix")

# GoogleTest, for the unit tests run under Wine.
gv="$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null || true)"
if [ -n "$gv" ] && [ -d /usr/src/googletest ]; then
  prefix="$cache/googletest-$gv"
  if [ ! -f "$prefix/.done" ]; then
    log "building googletest $gv"
    mark
    rm -rf "$cache/.src/googletest"
    mkdir -p "$cache/.src"
    cp -r /usr/src/googletest "$cache/.src/googletest"
    cmake_build "$cache/.src/googletest" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF
    finish googletest
  fi
  prefixes+=("$prefix")
fi

(IFS=';'; echo "${prefixes[*]}")
