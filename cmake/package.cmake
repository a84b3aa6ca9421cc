# The Debian package of the suite:  cd BUILD && cpack -G DEB
# It installs below /usr (programs in /usr/sbin and /usr/bin, manuals in
# /usr/share/man, units in /usr/lib/systemd/system), the environment file
# /etc/default/pelnet (kept on upgrades) and the installation directory
# (PEL_UPS_DIR, /usr/ups unless configured otherwise).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelsuite")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "UPS suite developers")
set(CPACK_PACKAGE_CONTACT "UPS suite developers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "UPS management suite: network daemon pelnet, configuration tool pelconf, client pelcli")
set(CPACK_PACKAGE_DESCRIPTION
    "pelnet serves Windows and Unix clients with the data and commands of the UPS that\n\
the monitoring daemon pelmak watches; pelconf writes pelmak's configuration ups.cfg\n\
in a full-screen terminal form; pelcli is a command-line client for administrators\n\
and scripts; pelmak-sim stands in for pelmak in demonstrations.")
# The package installs below /usr whatever prefix the build was configured
# with; absolute destinations (/etc/default, the installation directory) land
# in the package's tree through DESTDIR, never on the building machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Libraries from the programs themselves (ncursesw, ncurses, tinfo, libc,
# libstdc++) when dpkg-shlibdeps is at hand, else the same list by name.
# pelnet runs "ps ax" to see whether pelmak runs: procps.
find_program(PEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libncursesw6, libncurses6, libtinfo6, procps")
endif()
# The environment file is the administrator's: dpkg keeps changes to it.
file(WRITE "${CMAKE_BINARY_DIR}/debian-extra/conffiles" "/etc/default/pelnet\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/debian-extra/conffiles")
include(CPack)
