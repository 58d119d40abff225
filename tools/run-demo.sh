#!/usr/bin/env bash
# Runs the door on a fresh demo BBS in BUILD/demo-bbs, as a BBS would for a local caller on
# node 1, with the sysop's screen on this terminal. There every node line stops at a pause
# prompt, where the sysop's keys work. Further options go to make_demo_bbs (--caller NAME, ...).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/run-demo.sh BUILD [make_demo_bbs options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tree=$build/demo-bbs
shown_tree=${1%/}/demo-bbs # as the user named it, to keep the last line short
shift
node=1

screen_dump=
pause=()
if [ -t 1 ]; then
  export TALVERIN_CONSOLE=tty
  pause=(--pause)
else
  # No terminal to draw on, and no sysop to answer a pause: keep the final screen in a file
  # and show its text afterwards.
  screen_dump=$tree/screen.txt
  export TALVERIN_CONSOLE=none TALVERIN_SCREEN_DUMP=$screen_dump
fi

rm -rf "$tree"
how_to_run=$("$build/make_demo_bbs" "$tree" --node "$node" --capture "${pause[@]}" "$@")
system=$(sed -n 's/^SYSTEM=//p' <<<"$how_to_run")
export SYSTEM=$system

if [ -z "$screen_dump" ]; then
  echo "At each pause prompt: Space or Enter goes on; F1 chat, PgUp/PgDn time, Alt+H hang up (docs/sysop-keys.md)."
  sleep 2
fi
cd "$tree/DOOR"
status=0
"$build/talverin" "$node" || status=$?

if [ -n "$screen_dump" ] && [ -f "$screen_dump" ]; then
  sed '/^$/q' "$screen_dump"
fi
echo "Exit code $status; door file in $shown_tree/BBS/DOORS/ZQDOOR.$node, capture in $shown_tree/BBS/CAPTURE/ZQCAP$node.CAP"
exit "$status"
