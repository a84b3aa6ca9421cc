# Installation: programs, manual pages, systemd units and the environment
# file of pelnet; the Debian package is described in cmake/package.cmake.
#
#   cmake --install BUILD [--prefix DIR]       (DESTDIR=... is honoured)
#
# Programs and manuals go below the prefix (GNUInstallDirs). The units name
# the installed programs, so they are written at install time, when the
# prefix is known. With the prefix /usr (the Debian package) the environment
# file goes to /etc/default and the installation directory is created;
# with any other prefix both stay below it (PREFIX/etc/default).
include(GNUInstallDirs)

set(PEL_UPS_DIR "/usr/ups" CACHE PATH
    "Installation directory of the UPS suite, where ups.cfg lives; the services run in it")
set(PEL_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd units go, relative to the install prefix")

# ---- Programs ----
install(TARGETS pelnet pelmak-sim RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS pelconf RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
if(TARGET pelconf-euc)
  install(TARGETS pelconf-euc RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endif()
install(TARGETS pelcli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# ---- Manual pages ----
install(FILES ${CMAKE_SOURCE_DIR}/man/pelcli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/man/ups.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${CMAKE_SOURCE_DIR}/man/pelnet.8 ${CMAKE_SOURCE_DIR}/man/pelconf.8
              ${CMAKE_SOURCE_DIR}/man/pelmak-sim.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# ---- Units and environment file, written at install time ----
install(CODE "
set(pel_dist_dir \"${CMAKE_SOURCE_DIR}/dist\")
set(pel_stage_dir \"${CMAKE_BINARY_DIR}/dist-stage\")
set(pel_sbindir \"${CMAKE_INSTALL_SBINDIR}\")
set(pel_unitdir \"${PEL_SYSTEMD_UNITDIR}\")
set(PEL_UPS_DIR \"${PEL_UPS_DIR}\")
")
install(CODE [[
if(IS_ABSOLUTE "${pel_sbindir}")
  set(PEL_SBINDIR "${pel_sbindir}")
else()
  set(PEL_SBINDIR "${CMAKE_INSTALL_PREFIX}/${pel_sbindir}")
endif()
if(IS_ABSOLUTE "${pel_unitdir}")
  set(pel_unit_dest "${pel_unitdir}")
else()
  set(pel_unit_dest "${CMAKE_INSTALL_PREFIX}/${pel_unitdir}")
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pel_etc_dir "/etc")
  set(pel_make_ups_dir TRUE)
else()
  set(pel_etc_dir "${CMAKE_INSTALL_PREFIX}/etc")
  set(pel_make_ups_dir FALSE)
endif()
set(PEL_ENV_FILE "${pel_etc_dir}/default/pelnet")
foreach(unit pelnet.service pelmak-sim.service)
  configure_file("${pel_dist_dir}/systemd/${unit}" "${pel_stage_dir}/${unit}" @ONLY)
endforeach()
file(INSTALL DESTINATION "${pel_unit_dest}" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${pel_stage_dir}/pelnet.service" "${pel_stage_dir}/pelmak-sim.service")
file(INSTALL DESTINATION "${pel_etc_dir}/default" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     RENAME pelnet FILES "${pel_dist_dir}/pelnet.default")
if(pel_make_ups_dir)
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${PEL_UPS_DIR}")
endif()
]])

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
