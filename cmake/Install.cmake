# The build layout that mirrors an install:
#   lib/libBrimlo.so*                 the library, found by applications
#   lib/brimlo/                       the simulated machine: stand-in layers and the driver module
set(BRIMLO_RUNTIME_MODULES platform_clock platform_crt platform_win32 platform_ntos platform_board Brimlo.sys)

# The same relative search paths in the build tree and the install.
set_target_properties(Brimlo PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${BRIMLO_LIBRARY_DIR}
  INSTALL_RPATH "$ORIGIN/brimlo"
  BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(${BRIMLO_RUNTIME_MODULES} PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${BRIMLO_RUNTIME_DIR}
  INSTALL_RPATH "$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
