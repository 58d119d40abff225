#!/bin/sh
# talverin.sh NODE [SOCKET]
#
# Talisman's RUNDOOR item: runs the door for NODE on the BBS's drop file, with SOCKET, the
# caller's socket the BBS hands over, as its line (without it, or where it is no socket,
# the caller on standard input and output).
#
# Settings, from the environment, with their defaults:
#   TALISMAN_DIR      the BBS's directory                          /home/talisman
#   TALVERIN_DOOR_DIR the door's directory (TALVERIN.INI)          /srv/bbs/doors/talverin
#   TALVERIN          the door program                             talverin on the PATH
set -eu

usage() {
  echo "usage: talverin.sh NODE [SOCKET]" >&2
  exit 2
}

is_number() {
  case $1 in
    '' | *[!0-9]*) return 1 ;;
  esac
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
is_number "$1" || usage
[ $# -eq 1 ] || is_number "$2" || usage
node=$1
bbs=${TALISMAN_DIR:-/home/talisman}
cd "${TALVERIN_DOOR_DIR:-/srv/bbs/doors/talverin}"
if [ $# -eq 2 ]; then
  exec "${TALVERIN:-talverin}" --dropfile "$bbs/temp/$node/door.sys" --socket "$2"
fi
exec "${TALVERIN:-talverin}" --dropfile "$bbs/temp/$node/door.sys"
