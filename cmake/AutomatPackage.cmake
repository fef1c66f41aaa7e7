# The Debian package, by `cpack -G DEB` in the build folder (scripts/package.sh): it
# packs what the install rules install, so the package and `cmake --install` cannot
# differ, and it reuses the build instead of compiling the tree a second time.

# What Debian asks of every package beside the program: its copyright and a changelog,
# compressed without a name or a date.
set(doc ${CMAKE_INSTALL_DATADIR}/doc/automat)
install(FILES packaging/copyright DESTINATION ${doc})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/pages/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pages
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/pages/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(automat_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/pages/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/pages/changelog.gz DESTINATION ${doc})
# The systemd units, when the tree has them, come with their own install rule.

# cpack packs the tree as built and never builds it (a test packs it while others run).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME automat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "automat maintainers <maintainers@users.noreply.c-seed-b8213daf.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back-office of a fleet of vending machines and lockers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The article catalogue and central stock, the layout of every machine, refill
sheets and labels, the sales the machines report through an FTP server,
reports, the sales journal and the handing of protective equipment to
employees, in French. Two programs: automat, the desktop program, and
automat-cmd, its command-line companion for installers, support and timers.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries really linked; the Qt plugins that are loaded at run time
# (the SQLite and ODBC drivers) are named here, as no link line shows them. The servers'
# ODBC drivers (PostgreSQL, SQL Server through FreeTDS) are recommended: a site needs one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, fonts-dejavu-core, odbc-postgresql, tdsodbc, tango-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, unixodbc, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/AutomatPackageFinish.cmake)
include(CPack)
