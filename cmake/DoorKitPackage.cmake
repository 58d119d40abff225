# `make deb` builds two packages from the install's components: talverin (runtime: what a
# sysop installs) and talverin-dev (development: the door kit of cmake/DoorKit.cmake).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME talverin)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME talverin-dev)
# Each package's summary is the first line of its own description: the one summary of the
# project, which CPack would put before both, is the runtime package's.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "door kit for writing BBS doors on the Talverin platform
The kit that the node lister is built on, for door writers: the headers of
the door kit (door session, BBS files, colour codes, output routing, pause,
sysop keys, chat, time limits, status bar), the serial library, the emulated
PC's program interface and the door host, with the static libraries, a
pkg-config file (talverin-doorkit) and a CMake package (TalverinDoorKit,
target Talverin::doorkit).")
# The sysop's console needs the description of the terminal it is drawn on, and Debian's
# base set lacks today's terminals (alacritty, xterm-kitty, foot); without it the door
# draws as xterm and says so.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "ncurses-term")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# A door links the kit statically, and with it curses and libtelnet.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libncurses-dev, libtelnet-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
