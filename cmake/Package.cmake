# The Debian packages, built by `cpack -G DEB` in a build configured for the prefix /usr:
#   korvane      (component runtime) korvane, the host library and the Twinlink plug-in;
#   korvane-dev  (component dev)     the headers, the CMake package and korvane-core.pc;
#   python3-korvane (component python) the Python module, when it is built (KORVANE_PYTHON).
# Dependencies on other packages come from dpkg-shlibdeps, not from a list written here.
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "The Twinlink developers")
set(CPACK_PACKAGE_CONTACT "The Twinlink developers <twinlink@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvane graph framework with the Twinlink plug-in")
set(CPACK_PACKAGE_DESCRIPTION
  "korvane reads a graph file (GraphML, CSV tables, node-link JSON), runs a plug-in on it and\n"
  "writes the result. Twinlink joins every two nodes that share a property's value.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# dpkg-shlibdeps finds the host library among the package's own files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME korvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-korvane)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
# The module is built for one Python release (its file name says which) and reads columns through
# numpy; pandas, networkx and python-igraph are what it bridges to, each imported only when used.
if(KORVANE_PYTHON)
  math(EXPR korvane_python_next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${korvane_python_next_minor}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pandas, python3-networkx, python3-igraph")
  # The module's one library outside libc and libstdc++ is the host library of the korvane package
  # it depends on, where dpkg-shlibdeps (which looks at one package's files) cannot find it.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
endif()
# Only components something installs into become packages: python only when the module is built.
get_cmake_property(KORVANE_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL ${KORVANE_COMPONENTS})
list(REMOVE_ITEM CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
