#!/usr/bin/env bash
# Installs the Debian packages that a part of the work needs, when missing.
# As root it runs apt-get itself; otherwise it prints the one line to run.
#
#   tools/install-deps.sh [GROUP...]     (no group: every group)
#
#   door      what building the door and the demo tool needs: the compiler, CMake, Ninja,
#             the two libraries the door links (ncurses, libtelnet), and ncurses-term, the
#             terminal descriptions that Debian's base set lacks (alacritty, kitty, foot, ...),
#             so that the demo draws on the terminal it is run in
#   test      the door, and what `make test` needs: GoogleTest, Google Benchmark, libvterm
#             (the caller's terminal), tmux, socat, telnet, Python 3, the manual page tools,
#             util-linux's prlimit, setfattr and setfacl (a door file's extended attributes
#             and ACLs), strace (to delay the door's file calls), xinetd (the shipped service
#             run by the real daemon), python3-fuse (a FUSE file system that stalls, under
#             the session log) and what `make deb` needs (the end-to-end tests build and
#             unpack the package)
#   package   the door, and what `make deb` needs: dpkg-dev and file for the package, lintian
#             to check it
#   format    clang-format, for `make format` and `make format-check`
#   fuzz      the fuzz targets' toolchain (fuzz/README.md, the fuzz step of .ci/run): clang,
#             the run-time libraries of libFuzzer and the sanitizers (only recommended by
#             clang's packages, so named here), and the symbolizer that puts source lines
#             into their reports
set -euo pipefail

group_packages() {
  case "$1" in
    door) echo cmake ninja-build g++ pkg-config libncurses-dev libtelnet-dev ncurses-term ;;
    package) group_packages door; echo dpkg-dev file lintian ;;
    test)
      group_packages package
      echo libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux python3 socat telnet systemd man-db groff-base \
        util-linux attr acl strace xinetd python3-fuse chromium
      ;;
    format) echo clang-format ;;
    fuzz) echo clang libclang-rt-14-dev llvm ;;
  esac
}

all_groups=(door test package format fuzz)
groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=("${all_groups[@]}")
packages=()
for group in "${groups[@]}"; do
  if [[ " ${all_groups[*]} " != *" $group "* ]]; then
    echo "tools/install-deps.sh: no group '$group' (${all_groups[*]})" >&2
    exit 2
  fi
  read -r -a listed <<<"$(group_packages "$group" | tr '\n' ' ')"
  packages+=("${listed[@]}")
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    if [[ " ${missing[*]} " != *" $package "* ]]; then
      missing+=("$package")
    fi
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
