# SPDX-License-Identifier: MIT
# `cpack -G DEB` in the build folder: one Debian package of everything `cmake --install` puts
# in place, its dependencies found by dpkg-shlibdeps. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr so that the library goes to the multiarch folder.
set(KORA_PACKAGE_MAINTAINER "kora maintainers <kora@example.org>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_PACKAGE_NAME kora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resident HP-GL pen-plotter driver")
set(CPACK_PACKAGE_DESCRIPTION
"kora serves plot requests from drafting programs over a Unix socket and
turns them into HP-GL for one of ten HP pen plotter models, sent on a
serial port with XON/XOFF pacing or written to a plot file.
Includes kora-host, which plays request scripts and HP-GL files to the
driver, the kora-host C library and header, and kora-plotter, a plotter
emulated on a pseudo-terminal that also renders plot files as SVG.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Labels of HP-GL files are drawn in its Hershey font, read at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hershey-fonts-data")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The shared library's cache is refreshed by dpkg's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# Its mode as Debian wants it, whatever the checkout's umask gave the source file.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders as Debian wants them (0755), whatever the umask of the one who packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(KORA_DEB_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${KORA_DEB_CHANGELOG} @ONLY)
file(STRINGS ${KORA_DEB_CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^kora \\(${PROJECT_VERSION}\\) ")
  message(AUTHOR_WARNING "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top")
endif()
# The machine-readable copyright file; the staging step fills in where the programs are.
set(KORA_DEB_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${KORA_DEB_COPYRIGHT} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/staging.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/staging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/debian/staging.cmake)
include(CPack)
