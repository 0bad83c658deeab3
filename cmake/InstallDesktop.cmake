# Runs at install time: writes a desktop entry with the program's full installed path, which
# is known only once the prefix of this install is.
# Expects DESKTOP_SOURCE (the template) and DESKTOP_NAME.
set(bindir "${CMAKE_INSTALL_PREFIX}/bin")
file(READ "${DESKTOP_SOURCE}" text)
string(REPLACE "@BINDIR@" "${bindir}" text "${text}")
set(dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${DESKTOP_NAME}")
file(WRITE "${dest}" "${text}")
message(STATUS "Installing: ${dest}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
