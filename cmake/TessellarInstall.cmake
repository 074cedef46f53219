# Install rules that belong to no single subsystem: the sample widgets and,
# once every file is in place, the desktop's MIME and application databases
# where their tools exist. A staged install (DESTDIR) leaves the databases to
# the package that carries the files.
include(GNUInstallDirs)

file(GLOB TESSELLAR_SAMPLE_WIDGETS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/Samples/*.widget)
install(DIRECTORY ${TESSELLAR_SAMPLE_WIDGETS} DESTINATION ${CMAKE_INSTALL_DATADIR}/tessellar/Samples)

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
