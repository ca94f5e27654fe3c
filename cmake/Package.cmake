# The Debian package, built by CPack from the same install rules: `cpack --config
# BUILD/CPackConfig.cmake` (scripts/package.sh). It leaves out the bundled fonts and depends on
# Debian's fonts-dejavu-core instead, which the program finds in the system's font folder.
include(GNUInstallDirs)

set(TWOTAPS_MAINTAINER "The twotaps developers <twotaps@example.org>" CACHE STRING "Maintainer of the Debian package")

# Debian's own files of the package: copyright and changelog, in the package only.
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${debian_changelog}
  COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${debian_changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(twotaps_debian_files ALL DEPENDS ${debian_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${debian_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME twotaps COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME twotaps)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The twotaps developers")
set(CPACK_PACKAGE_CONTACT ${TWOTAPS_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_STRIP_PROGRAM ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_package.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TWOTAPS_MAINTAINER})
# The libraries the program links come from dpkg-shlibdeps; the font is read at run time, and
# SDL_mixer and SDL_image are loaded when first needed (the sound, a screenshot).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libsdl2-mixer-2.0-0, libsdl2-image-2.0-0")
# Names in scripts and emoji that DejaVu lacks are drawn with these when they are installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "redis-server")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two one-touch casual games: Stack and Colour road")
# CPack puts the summary first and indents these lines (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two games played with a single tap, click or press of the space bar. In the
Stack game a block slides above a tower and a tap drops it: what overhangs is
cut off. In the Colour road game a ball rolls along a zig-zag road and a tap
switches its colour to pass walls of that colour.

Gems, a shared best score and a leaderboard are kept in an in-process
database, or on a Redis server shared by several players. The ads are
simulated placeholders.")
include(CPack)
