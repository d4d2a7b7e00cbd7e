# korvane_add_plugin(NAME SOURCE...): a Korvane plug-in library, libNAME-VERSION.so, as a host
# loads it at run time.
#
# It is a MODULE (never linked, only loaded) over Korvane::property (and so the container and the
# host library), built with hidden visibility and a version script that leaves only the plug-in's
# factory visible: an extern "C" object whose name ends in FactoryInitializer. It is installed
# into the plug-in folder that an installed korvane searches, KORVANE_PLUGIN_INSTALL_DIR under
# the install prefix.
#
# The same file serves this project's own build and, installed, every plug-in built against the
# installed package (find_package(Korvane)).
set(KORVANE_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KorvanePlugin.map)

function(korvane_add_plugin name)
  if(ARGC LESS 2)
    message(FATAL_ERROR "korvane_add_plugin(${name}) needs at least one source file")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Korvane::property)
  file(RELATIVE_PATH to_libraries /${KORVANE_PLUGIN_INSTALL_DIR} /${KORVANE_LIBRARY_INSTALL_DIR})
  string(REGEX REPLACE "/$" "" to_libraries "${to_libraries}")
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name}-${KORVANE_VERSION}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN/${to_libraries}")
  if(KORVANE_PLUGIN_OUTPUT_DIRECTORY)
    # This project's build tree: the host library is in ../lib. The installed run path serves
    # there too, with that folder added, so that CMake need not pad the build tree's run path
    # with the empty entries the loader would read as the current folder.
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${KORVANE_PLUGIN_OUTPUT_DIRECTORY}
      INSTALL_RPATH "$ORIGIN/${to_libraries}:$ORIGIN/../lib"
      BUILD_WITH_INSTALL_RPATH ON)
  endif()
  # The storage templates are compiled into the plug-in: the version script keeps them, and all
  # else, inside it, so that no host binds to them by accident.
  target_link_options(${name} PRIVATE -Wl,--version-script=${KORVANE_PLUGIN_VERSION_SCRIPT})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${KORVANE_PLUGIN_VERSION_SCRIPT})
  install(TARGETS ${name} LIBRARY DESTINATION ${KORVANE_PLUGIN_INSTALL_DIR} COMPONENT runtime)
endfunction()
