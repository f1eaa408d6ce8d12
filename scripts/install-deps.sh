#!/usr/bin/env bash
# Installs everything the panel and its tests need on Debian 12: the build
# tools and libraries (clang for the fuzz targets: libFuzzer and the
# sanitizers come with it), Java 17 for the test fixtures and the companion
# plugin, Chromium and Node.js for the browser tests, and the npm packages of
# tests/browser and tests/peer. The brotli program compresses the browser
# files at build time (gzip does too); the unit tests unpack them with
# libbrotli-dev. The archive tests pack folders with the ZIP tools owners use
# (Info-ZIP, 7-Zip, bsdtar, jar) and read the panel's archives back with them.
# Packages already present are left alone.
#
# With the argument "windows" it also installs what the Windows cross-build
# (scripts/build-windows.sh) needs: Debian's mingw-w64 (posix threads),
# zlib for mingw, Wine to run the tests, and the tools that unpack and
# rebuild Debian source packages (the source lines of the package lists are
# turned on for that).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=""
[ "${1:-}" = "windows" ] && windows=1

packages=(
  g++ cmake ninja-build pkg-config make
  clang
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libssl-dev
  libpugixml-dev libzip-dev libminizip-dev libdeflate-dev zlib1g-dev
  brotli libbrotli-dev
  libgtest-dev libgmock-dev
  openjdk-17-jdk-headless
  chromium nodejs npm fonts-noto-color-emoji
  python3 zip unzip p7zip-full libarchive-tools curl ca-certificates openssl procps iproute2
)

if [ -n "$windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev wine64 dpkg-dev unicode-data perl
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from outside Debian's archive; an installed node and npm
# count.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]:-}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The cross-build unpacks Debian's own source packages: their index must be
# there (deb-src), in the one-line or the deb822 form of the lists.
if [ -n "$windows" ] && ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"; fi
  done
  if [ -f /etc/apt/sources.list ]; then
    $sudo sed -i -E 's/^deb (.*)$/deb \1\ndeb-src \1/' /etc/apt/sources.list
    $sudo awk '!seen[$0]++' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.new >/dev/null
    $sudo mv /etc/apt/sources.list.new /etc/apt/sources.list
  fi
  $sudo apt-get update -qq
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' Playwright, and the list-ping test's protocol peer
# (minecraft-protocol, a real implementation of the game's protocol).
for dir in tests/browser tests/peer; do
  if [ -f "$dir/package.json" ]; then
    (cd "$dir" && { [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error; })
  fi
done
