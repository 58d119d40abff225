#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when missing.
# As root it runs apt-get itself; otherwise it prints the one line to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-format pkg-config
  libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libtelnet-dev libvterm-dev
  tmux python3 socat telnet systemd
)

# The fuzz targets' toolchain (fuzz/README.md, the fuzz step of .ci/run): clang, the
# run-time libraries of libFuzzer and the sanitizers (only recommended by clang's
# packages, so named here), and the symbolizer that puts source lines into their reports.
fuzz_packages=(clang libclang-rt-14-dev llvm)
packages+=("${fuzz_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Some packages are missing. Run this once, then try again:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
