# The installed SDK: the host library and the layers' headers, the exported targets
# Korvane::core, Korvane::container and Korvane::property, KorvaneConfig.cmake (with
# korvane_add_plugin) and its version file, and korvane-core.pc for pkg-config.
include(CMakePackageConfigHelpers)

install(TARGETS korvane-core korvane-container korvane-property
  EXPORT KorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(EXPORT KorvaneTargets NAMESPACE Korvane::
  DESTINATION ${KORVANE_CMAKE_INSTALL_DIR} COMPONENT dev)

configure_package_config_file(cmake/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/KorvaneConfig.cmake
  INSTALL_DESTINATION ${KORVANE_CMAKE_INSTALL_DIR}
  PATH_VARS KORVANE_PLUGIN_INSTALL_DIR)
# A plug-in built for 4.8 needs a 4.8 host: the minor release must match too.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/KorvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/KorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/KorvaneConfigVersion.cmake
  cmake/KorvanePlugin.cmake
  cmake/KorvanePlugin.map
  DESTINATION ${KORVANE_CMAKE_INSTALL_DIR} COMPONENT dev)

file(RELATIVE_PATH KORVANE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KORVANE_PC_TO_PREFIX ${KORVANE_PC_TO_PREFIX})
configure_file(cmake/korvane-core.pc.in ${PROJECT_BINARY_DIR}/cmake/korvane-core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/korvane-core.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
