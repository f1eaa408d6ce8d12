#!/usr/bin/env bash
# Installs everything the panel and its tests need on Debian 12: the build
# tools and libraries (clang for the fuzz targets: libFuzzer and the
# sanitizers come with it), Java 17 for the test fixtures and the companion
# plugin, Chromium and Node.js for the browser tests, and the npm packages of
# tests/browser. The brotli program compresses the browser files at build
# time (gzip does too); the unit tests unpack them with libbrotli-dev.
# Packages already present are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config make
  clang
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libssl-dev
  libpugixml-dev libzip-dev libminizip-dev libdeflate-dev zlib1g-dev
  brotli libbrotli-dev
  libgtest-dev libgmock-dev
  openjdk-17-jdk-headless
  chromium nodejs npm fonts-noto-color-emoji
  python3 zip unzip curl ca-certificates openssl procps iproute2
)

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

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f tests/browser/package.json ]; then
  (cd tests/browser && { [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error; })
fi
