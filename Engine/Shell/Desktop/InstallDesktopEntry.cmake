# Run by `cmake --install`: writes the engine's desktop entry with the
# installed program's absolute path, quoted as desktop entries quote (the
# autostart entry the engine writes for itself names the same program).
# Expects TESSELLAR_DESKTOP_TEMPLATE and TESSELLAR_BINDIR.
if(IS_ABSOLUTE "${TESSELLAR_BINDIR}")
  set(TESSELLAR_EXEC_PATH "${TESSELLAR_BINDIR}/tessellar")
else()
  set(TESSELLAR_EXEC_PATH "${CMAKE_INSTALL_PREFIX}/${TESSELLAR_BINDIR}/tessellar")
endif()
set(quoted "${TESSELLAR_EXEC_PATH}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\\\${special}" quoted "${quoted}")
endforeach()
string(REPLACE "%" "%%" quoted "${quoted}")
set(TESSELLAR_EXEC "\"${quoted}\"")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/org.tessellar.Engine.desktop")
message(STATUS "Installing: ${target}")
configure_file("${TESSELLAR_DESKTOP_TEMPLATE}" "${target}" @ONLY)
