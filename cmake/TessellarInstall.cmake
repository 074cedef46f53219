# Install rules that belong to no single subsystem: the sample widgets, the
# plug-in library (until its own folder installs it) and, once every file is
# in place, the desktop's MIME and application databases where their tools
# exist. A staged install (DESTDIR) leaves the databases to the package.
include(GNUInstallDirs)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Samples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessellar/Samples
        FILES_MATCHING PATTERN "*.widget/*"
        PATTERN "Tests" EXCLUDE)

if(TARGET PInstMac)
  set(TESSELLAR_PLUGIN_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/tessellar/plugin)
  if(DEFINED TESSELLAR_PLUGIN_DIR)
    set(TESSELLAR_PLUGIN_LIBRARY_DIR ${TESSELLAR_PLUGIN_DIR})
  endif()
  # Beside the installer helper it starts.
  install(TARGETS PInstMac LIBRARY DESTINATION ${TESSELLAR_PLUGIN_LIBRARY_DIR})
endif()

install(CODE [[
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  find_program(TESSELLAR_UPDATE_MIME update-mime-database)
  if(TESSELLAR_UPDATE_MIME)
    execute_process(COMMAND ${TESSELLAR_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime")
  endif()
  find_program(TESSELLAR_UPDATE_DESKTOP update-desktop-database)
  if(TESSELLAR_UPDATE_DESKTOP)
    execute_process(COMMAND ${TESSELLAR_UPDATE_DESKTOP} -q "${CMAKE_INSTALL_PREFIX}/share/applications")
  endif()
]])
