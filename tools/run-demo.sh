#!/usr/bin/env bash
# Runs the door on a fresh demo BBS in BUILD/demo-bbs, as a BBS would for a local caller on
# node 1, with the sysop's screen on this terminal: the whole list in colour, and the door
# ends on its own, leaving its last screen to read.
#
#   tools/run-demo.sh BUILD [--sysop] [make_demo_bbs options]
#
# --sysop (make demo-sysop) stops every node line at a pause prompt instead, where the
# sysop's keys work. Further options go to make_demo_bbs (--caller NAME, ...).
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/run-demo.sh BUILD [--sysop] [make_demo_bbs options]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
tree=$build/demo-bbs
shown_tree=${1%/}/demo-bbs # as the user named it, to keep the last lines short
sysop_command="make demo-sysop"
[ "${1%/}" = build ] || sysop_command+=" BUILD=$1"
shift
sysop=false
if [ "${1-}" = --sysop ]; then
  sysop=true
  shift
fi
node=1

screen_dump=
tool_options=(--node "$node" --capture)
if [ -t 1 ]; then
  export TALVERIN_CONSOLE=tty
  if $sysop; then
    tool_options+=(--pause)
  fi
else
  # No terminal to draw on, and no sysop to answer a pause: keep the final screen in a file
  # and show its text afterwards.
  if $sysop; then
    echo "tools/run-demo.sh: --sysop needs a terminal for the sysop's keys" >&2
    exit 2
  fi
  screen_dump=$tree/screen.txt
  export TALVERIN_CONSOLE=none TALVERIN_SCREEN_DUMP=$screen_dump
fi

rm -rf "$tree"
how_to_run=$("$build/make_demo_bbs" "$tree" "${tool_options[@]}" "$@")
system=$(sed -n 's/^SYSTEM=//p' <<<"$how_to_run")
export SYSTEM=$system

if $sysop; then
  echo "At each pause prompt: Space or Enter goes on; F1 chat, PgUp/PgDn time, Alt+H hang up (docs/sysop-keys.md)."
  sleep 2
fi
cd "$tree/DOOR"
status=0
"$build/talverin" "$node" || status=$?

if [ -n "$screen_dump" ] && [ -f "$screen_dump" ]; then
  sed '/^$/q' "$screen_dump"
fi
if [ "$status" -eq 125 ]; then
  # The door never started: it wrote nothing, and its own line above says why.
  echo "The door did not start (exit code 125): the line above says why."
  exit "$status"
fi
echo "Exit code $status. Door file: $shown_tree/BBS/DOORS/ZQDOOR.$node"
echo "Capture file: $shown_tree/BBS/CAPTURE/ZQCAP$node.CAP"
if ! $sysop; then
  echo "To try the sysop's keys (chat, time, hang-up) at a pause before each node line:"
  echo "  $sysop_command"
fi
exit "$status"
