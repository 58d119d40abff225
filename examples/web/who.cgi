#!/bin/sh
# The "who is online" page as a CGI program: the list as it is at each request. Point
# TALVERIN_DOOR_DIR at the door's directory (where TALVERIN.INI is) in the web server's
# environment for the script.
cd "${TALVERIN_DOOR_DIR:-/srv/bbs/doors/talverin}" || exit 1
printf 'Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n\r\n'
exec talverin-who-page
