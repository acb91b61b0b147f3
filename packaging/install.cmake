# Install rules and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${PROJECT_SOURCE_DIR}/packaging/orvane.1.in ${PROJECT_BINARY_DIR}/packaging/orvane.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/orvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvane.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "orvane developers <orvane@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The extended description under the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "orvane finds stations in the public Radio Browser directory, keeps them in a
local SQLite cache and plays HTTP/ICY streams through FFmpeg and ALSA, with a
full-screen terminal interface.")
# Dependencies of the linked libraries, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(${CMAKE_CURRENT_LIST_DIR}/runtime_deps.cmake)
include(CPack)
