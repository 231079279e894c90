# The Debian package (make deb, or cpack -G DEB in the build): the program,
# the shared library under its soname, the development files (header,
# static library, pkg-config file, libtinkra.so), the manual page, and the
# README and the docs under /usr/share/doc/tinkra.

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(TINKRA_PACKAGE_MAINTAINER "Tinkra maintainers <maintainers@tinkra.example.org>"
  CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tinkra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MML scores to square-wave sound: program and C library")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TINKRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents the lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tinkra turns a score written in MML (note letters, lengths, octaves, tempo
and volume commands, up to six voices a line) into a WAVE file of summed
square waves, exact on the tick grid or band-limited; it also writes MIDI
files and note events, and loops music for games.

This package holds the tinkra program and its manual page, the C library
libtinkra.so.0, and its development files: tinkra.h, libtinkra.a, the
pkg-config file and libtinkra.so.")
# The program's and the library's Depends from the libraries they link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The loader's cache is refreshed by dpkg's trigger once per run of dpkg.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
# FLAC and Ogg output load libsndfile when a conversion asks for them, so
# the linker's view does not name it.
if(SNDFILE_FOUND)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1")
endif()
# Debian's form in the staged tree: the manual page compressed, the
# changelog and the copyright file beside the docs.
configure_file(cmake/debian/changelog.in debian/changelog @ONLY)
set(TINKRA_DEBIAN_FILES ${PROJECT_BINARY_DIR}/debian)
set(TINKRA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
configure_file(cmake/debian/stage.cmake.in debian/stage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/stage.cmake)

include(CPack)
