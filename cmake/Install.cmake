# What `cmake --install` puts under the prefix, and the build layout that mirrors it:
#   bin/brimlo_logserver              the log server of the pipe log mode
#   include/Brimlo.h
#   lib/libBrimlo.so*                 the library, found by applications
#   lib/brimlo/                       the simulated machine: stand-in layers, the driver module, the session host
#   lib/cmake/Brimlo/                 find_package(Brimlo) -> Brimlo::Brimlo
#   lib/pkgconfig/brimlo.pc           pkg-config --cflags --libs brimlo
#   share/brimlo/examples/            the sample, its CMakeLists.txt and a machine description
# Every path is relative to the prefix, so an install can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRIMLO_RUNTIME_MODULES platform_clock platform_crt platform_win32 platform_ntos platform_board Brimlo.sys
  brimlo-host)
set(BRIMLO_INSTALL_RUNTIME_DIR ${CMAKE_INSTALL_LIBDIR}/brimlo)
set(BRIMLO_INSTALL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brimlo)

# The same relative search paths in the build tree and the install.
set_target_properties(Brimlo PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${BRIMLO_LIBRARY_DIR}
  INSTALL_RPATH "$ORIGIN/brimlo"
  BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(${BRIMLO_RUNTIME_MODULES} PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${BRIMLO_RUNTIME_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${BRIMLO_RUNTIME_DIR}
  INSTALL_RPATH "$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)

# The log server runs on the stand-in layers of the run-time folder. It is built with the library, so
# that any build of the library (the sample's alone too) can be installed.
file(RELATIVE_PATH BRIMLO_BIN_TO_RUNTIME_DIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${BRIMLO_INSTALL_RUNTIME_DIR})
set_target_properties(brimlo_logserver PROPERTIES INSTALL_RPATH "$ORIGIN/${BRIMLO_BIN_TO_RUNTIME_DIR}")
add_dependencies(Brimlo brimlo_logserver)

install(FILES ${PROJECT_SOURCE_DIR}/sdk/include/Brimlo.h TYPE INCLUDE)
install(FILES examples/CMakeLists.txt examples/Demo.cpp examples/machine.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/brimlo/examples)
install(TARGETS Brimlo LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${BRIMLO_RUNTIME_MODULES}
  LIBRARY DESTINATION ${BRIMLO_INSTALL_RUNTIME_DIR} RUNTIME DESTINATION ${BRIMLO_INSTALL_RUNTIME_DIR})
install(TARGETS brimlo_logserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The imported target is described by hand: an exported one would also have to export the run-time
# modules the library links privately, which applications never link.
set(BRIMLO_INSTALL_LIBRARY ${CMAKE_INSTALL_LIBDIR}/libBrimlo.so.${PROJECT_VERSION_MAJOR})
configure_package_config_file(cmake/BrimloConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/BrimloConfig.cmake
  INSTALL_DESTINATION ${BRIMLO_INSTALL_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR BRIMLO_INSTALL_LIBRARY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BrimloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrimloConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/BrimloConfigVersion.cmake
  DESTINATION ${BRIMLO_INSTALL_PACKAGE_DIR})

# The .pc file finds the prefix from its own folder.
file(RELATIVE_PATH BRIMLO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/brimlo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brimlo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brimlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
