# Compiles a probe source that includes one header, with the include directories of one
# layer, and checks that the build keeps the layers: EXPECT=refused passes only when the
# layer cannot find the header (which the whole source tree does have: the probe is
# first compiled with the source root, so a misspelt name cannot pass as refused);
# EXPECT=accepted passes only when the probe compiles.
#
#   cmake -DCOMPILER=c++ -DSOURCE_ROOT=dir -DLAYER_INCLUDES="a|b" -DHEADER=host/x.h
#         -DEXPECT=refused|accepted -DPROBE=probe.cpp -P compile_probe.cmake
foreach(argument COMPILER SOURCE_ROOT LAYER_INCLUDES HEADER EXPECT PROBE)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "compile_probe: ${argument} is not given")
  endif()
endforeach()

set(probe ${PROBE})
file(WRITE ${probe} "#include \"${HEADER}\"\n")

function(compile_probe result_variable output_variable)
  set(include_flags)
  foreach(dir ${ARGN})
    list(APPEND include_flags -I${dir})
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${include_flags} ${probe}
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output TIMEOUT 60)
  set(${result_variable} ${result} PARENT_SCOPE)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" layer_includes "${LAYER_INCLUDES}")
if(EXPECT STREQUAL "refused")
  compile_probe(result output ${SOURCE_ROOT})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} does not compile even from the source root:\n${output}")
  endif()
  compile_probe(result output ${layer_includes})
  string(REGEX MATCH "${HEADER}[':]*[ :]*(No such file or directory|file not found)" missing "${output}")
  if(result EQUAL 0 OR NOT missing)
    message(FATAL_ERROR "the layer's include set reaches ${HEADER} (result ${result}):\n${output}")
  endif()
elseif(EXPECT STREQUAL "accepted")
  compile_probe(result output ${layer_includes})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the layer's include set does not compile ${HEADER}:\n${output}")
  endif()
else()
  message(FATAL_ERROR "compile_probe: EXPECT is refused or accepted, not ${EXPECT}")
endif()
