# The desktop's files of a system install, the man pages, the Debian
# package's documents, and CPack's Debian package made from the install
# rules (`cmake --build <build> --target package`, or `cpack` in <build>).

set(MORVA_PACKAGE_MAINTAINER "Morva maintainers <maintainers@users.noreply.c-seed-94a59dc9.example>"
    CACHE STRING "Maintainer named by the Debian package")
# Where the example plug-ins go (machine code does not belong under share/).
set(MORVA_PLUGIN_DIR "/usr/lib/morva/plugins")

set(_pkg_src ${CMAKE_SOURCE_DIR}/data/package)
set(_pkg_out ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${_pkg_out})

# Debian wants man pages and the changelog compressed with gzip -9n.
find_program(MORVA_GZIP gzip REQUIRED)
function(morva_gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${MORVA_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

string(TIMESTAMP MORVA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
configure_file(${_pkg_src}/morva.1 ${_pkg_out}/morva.1 @ONLY)
configure_file(${_pkg_src}/morva-listen.1 ${_pkg_out}/morva-listen.1 @ONLY)
morva_gzip_file(${_pkg_out}/changelog ${_pkg_out}/changelog.gz)
morva_gzip_file(${_pkg_out}/morva.1 ${_pkg_out}/morva.1.gz)
morva_gzip_file(${_pkg_out}/morva-listen.1 ${_pkg_out}/morva-listen.1.gz)
add_custom_target(morva_package_files ALL
  DEPENDS ${_pkg_out}/changelog.gz ${_pkg_out}/morva.1.gz ${_pkg_out}/morva-listen.1.gz)
# The setup and uninstall names share the program's page.
foreach(_name morva-setup morva-uninstall)
  file(CREATE_LINK morva.1.gz ${_pkg_out}/${_name}.1.gz SYMBOLIC)
endforeach()

install(FILES ${_pkg_out}/morva.1.gz ${_pkg_out}/morva-listen.1.gz
              ${_pkg_out}/morva-setup.1.gz ${_pkg_out}/morva-uninstall.1.gz
        DESTINATION share/man/man1)
install(FILES ${_pkg_src}/morva.desktop ${_pkg_src}/morva-display.desktop DESTINATION share/applications)
install(FILES ${_pkg_src}/morva-mime.xml DESTINATION share/mime/packages RENAME morva.xml)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/morva.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/morva)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morva)
set(CPACK_PACKAGE_VENDOR "The Morva authors")
set(CPACK_PACKAGE_CONTACT "${MORVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver of animated abstract pictures that follows music")
# CPack puts the summary above this text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morva fills the screen with animated abstract pictures over an animated
palette: Bezier curves, plasma, shaded spheres, star fields, waves and
more, switched at random or by a play list. Its controls can follow the
sound the desktop plays, through the companion morva-listen.
.
The package holds the saver (also an xscreensaver hack), its settings
program, a per-user setup, the help pages and the plug-in SDK.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(MORVA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What Debian 12 names the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), libx11-6, libfftw3-single3, libpulse0")
endif()
include(CPack)
