#!/bin/sh
# Installs the Debian packages qen needs to build and test, only those that are missing.
# Safe to run again; never asks a question (CI runs it as root without standard input).
set -eu

packages="
build-essential
cmake
ninja-build
pkg-config
clang
clang-tidy
clang-format
libclang-rt-dev
libcurl4-openssl-dev
nlohmann-json3-dev
libyaml-cpp-dev
libfmt-dev
libcpp-httplib-dev
libssl-dev
openssl
libgtest-dev
libgmock-dev
libbenchmark-dev
python3
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
  else
    echo "bootstrap: these packages are missing and installing them needs root:$missing" >&2
    exit 1
  fi
fi

echo "bootstrap: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q </dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing </dev/null
