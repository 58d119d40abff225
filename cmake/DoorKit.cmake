# The door kit as door writers get it: the headers a door may include, the libraries, a
# CMake package (TalverinDoorKit, target Talverin::doorkit) and a pkg-config file
# (talverin-doorkit.pc), installed as the development component.
#
# The headers are the kit's public interface: the door kit, the node readers, the console, the serial
# library's port operations and timers, the emulated PC's program interface with what it
# needs to compile, and the door host. The host's back ends stay inside the libraries.

# Every header of the kit's own folders is public; of the serial library and the emulated
# PC only the program's interface and what its headers include.
file(GLOB talverin_kit_headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/doorkit/*.h ${CMAKE_SOURCE_DIR}/console/*.h ${CMAKE_SOURCE_DIR}/base/*.h
  ${CMAKE_SOURCE_DIR}/nodes/*.h)
list(APPEND talverin_kit_headers
  doorhost/door_host.h doorhost/door_check.h doorhost/colour_check.h
  serial/port_operations.h serial/port_record.h serial/port_table.h serial/tick_timer.h
  pc/pc.h pc/runtime_files.h
  pc/attachment.h pc/bios.h pc/cga_status_port.h pc/clock.h pc/cpu.h pc/dos.h pc/dos_paths.h pc/host_file_calls.h pc/idle_wait.h
  pc/interrupt_controller.h pc/io_bus.h pc/irq_line.h pc/machine.h pc/memory.h pc/pic_chip.h pc/pic_pair.h
  pc/registers.h pc/serial_line.h pc/steppable.h pc/uart.h pc/uart_fifo.h pc/uart_receiver.h pc/uart_registers.h
  pc/uart_transmitter.h pc/zeroed_block.h)
list(SORT talverin_kit_headers)

set(talverin_kit_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/talverin)
set(talverin_kit_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TalverinDoorKit)

# In the project's build a door sees the kit as installed: an include root of links to
# exactly the public headers, so that a door that includes anything else does not build
# here either.
set(talverin_kit_build_root ${CMAKE_BINARY_DIR}/kit_include)
file(REMOVE_RECURSE ${talverin_kit_build_root})
foreach(header ${talverin_kit_headers})
  get_filename_component(header_dir ${header} DIRECTORY)
  file(MAKE_DIRECTORY ${talverin_kit_build_root}/${header_dir})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${talverin_kit_build_root}/${header} SYMBOLIC)
  install(FILES ${header} DESTINATION ${talverin_kit_include_dir}/${header_dir} COMPONENT development)
endforeach()

# What a door links: the door host and everything beneath it.
add_library(talverin_doorkit_interface INTERFACE)
set_target_properties(talverin_doorkit_interface PROPERTIES EXPORT_NAME doorkit)
target_link_libraries(talverin_doorkit_interface INTERFACE talverin_doorhost)
target_include_directories(talverin_doorkit_interface INTERFACE
  $<BUILD_INTERFACE:${talverin_kit_build_root}> $<INSTALL_INTERFACE:${talverin_kit_include_dir}>)
target_compile_features(talverin_doorkit_interface INTERFACE cxx_std_20)
# Libraries built with the sanitizers need their run-time libraries in the door as well.
set(talverin_kit_link_flags)
if(TALVERIN_SANITIZE)
  set(talverin_kit_link_flags -fsanitize=address,undefined)
  target_link_options(talverin_doorkit_interface INTERFACE $<INSTALL_INTERFACE:${talverin_kit_link_flags}>)
endif()
add_library(Talverin::doorkit ALIAS talverin_doorkit_interface)

set(talverin_kit_libraries talverin_doorhost talverin_doorkit talverin_console talverin_serial talverin_host talverin_pc
  talverin_nodes talverin_base)
install(TARGETS ${talverin_kit_libraries} talverin_doorkit_interface EXPORT TalverinDoorKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT TalverinDoorKitTargets NAMESPACE Talverin:: DESTINATION ${talverin_kit_cmake_dir}
  COMPONENT development)

include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/TalverinDoorKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TalverinDoorKitConfig.cmake INSTALL_DESTINATION ${talverin_kit_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TalverinDoorKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TalverinDoorKitConfig.cmake ${CMAKE_BINARY_DIR}/TalverinDoorKitConfigVersion.cmake
  DESTINATION ${talverin_kit_cmake_dir} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so that a staged or moved
# install works as well as the configured one. The libraries are static: what they need
# stands in Libs and Requires, not in their private forms.
file(RELATIVE_PATH talverin_kit_prefix_from_pc_dir
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" talverin_kit_prefix_from_pc_dir "${talverin_kit_prefix_from_pc_dir}")
list(TRANSFORM talverin_kit_libraries PREPEND -l OUTPUT_VARIABLE talverin_kit_link_libraries)
list(JOIN talverin_kit_link_libraries " " talverin_kit_link_libraries)
if(talverin_kit_link_flags)
  list(JOIN talverin_kit_link_flags " " talverin_kit_link_flags)
  string(APPEND talverin_kit_link_libraries " ${talverin_kit_link_flags}")
endif()
configure_file(cmake/talverin-doorkit.pc.in ${CMAKE_BINARY_DIR}/talverin-doorkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/talverin-doorkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
