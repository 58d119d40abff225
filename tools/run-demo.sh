#!/usr/bin/env bash
# Runs the door on a fresh demo BBS in BUILD/demo-bbs, as a BBS would for a local caller on
# node 1, with the sysop's screen on this terminal.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tools/run-demo.sh BUILD" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tree=$build/demo-bbs
shown_tree=${1%/}/demo-bbs # as the user named it, to keep the last line short
node=1

rm -rf "$tree"
how_to_run=$("$build/make_demo_bbs" "$tree" --node "$node" --capture)
system=$(sed -n 's/^SYSTEM=//p' <<<"$how_to_run")

export SYSTEM=$system
screen_dump=
if [ -t 1 ]; then
  export TALVERIN_CONSOLE=tty
else
  # No terminal to draw on: keep the final screen in a file and show its text afterwards.
  screen_dump=$tree/screen.txt
  export TALVERIN_CONSOLE=none TALVERIN_SCREEN_DUMP=$screen_dump
fi

cd "$tree/DOOR"
status=0
"$build/talverin" "$node" || status=$?

if [ -n "$screen_dump" ] && [ -f "$screen_dump" ]; then
  sed '/^$/q' "$screen_dump"
fi
echo "Exit code $status; door file in $shown_tree/BBS/DOORS/ZQDOOR.$node, capture in $shown_tree/BBS/CAPTURE/ZQCAP$node.CAP"
exit "$status"
