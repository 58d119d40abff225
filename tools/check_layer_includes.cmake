# Run by the build before a layer compiles (cmake -P): refuses every include in the
# layer's files whose path holds a ".." step or begins at the root, since such a path is
# taken from the including file's own folder or from nowhere, and so reaches past the
# layer's include root to any folder of the tree.
#   -DLAYER=name  -DSOURCE_ROOT=dir  -DFILES=a.cpp|b.h (from SOURCE_ROOT)  -DSTAMP=file
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" files "${FILES}")
set(refused)
foreach(name IN LISTS files)
  if(IS_ABSOLUTE "${name}")
    set(path "${name}")
  else()
    set(path "${SOURCE_ROOT}/${name}")
  endif()
  file(READ "${path}" text)
  # One list element a line: the characters that a CMake list treats specially go first.
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(included "${CMAKE_MATCH_1}")
      if(included MATCHES "(^|/)\\.\\.(/|$)" OR included MATCHES "^/")
        list(APPEND refused "${name}:${number}: includes \"${included}\" by a path from the file's own folder or the root")
      endif()
    endif()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n" report)
  message(FATAL_ERROR "${report}\n${LAYER}: include what a layer may use from the source root, "
    "as \"pc/memory.h\", so that the layer's own include root decides what it sees")
endif()
if(DEFINED STAMP)
  # Ninja makes an output's folder before the command runs; Make does not.
  get_filename_component(stamp_dir "${STAMP}" DIRECTORY)
  file(MAKE_DIRECTORY "${stamp_dir}")
  file(TOUCH "${STAMP}")
endif()
