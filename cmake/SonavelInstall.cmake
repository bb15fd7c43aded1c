# What `cmake --install` puts where, by Debian's layout (the package in debian/ uses these
# rules): the programs in bin, the control and the platform library in a private folder that
# the programs find by their run path, the example pages and a man page per program in share.
include(GNUInstallDirs)

set(SONAVEL_PRIVATE_DIR lib/sonavel)
set(CMAKE_INSTALL_RPATH ${CMAKE_INSTALL_PREFIX}/${SONAVEL_PRIVATE_DIR})

# The programs, with the man page of each (man/NAME.1). A program added here needs its page.
set(SONAVEL_INSTALLED_PROGRAMS sonavel-host plrtool)
foreach(program ${SONAVEL_INSTALLED_PROGRAMS})
  set_target_properties(${program} PROPERTIES INSTALL_RPATH ${CMAKE_INSTALL_RPATH})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# regsvr is installed as sonavel-regsvr, a name no other package's tool has.
set_target_properties(regsvr SONAVEL PROPERTIES INSTALL_RPATH ${CMAKE_INSTALL_RPATH})
install(TARGETS regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/regsvr\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sonavel-regsvr\")")
foreach(page ${SONAVEL_INSTALLED_PROGRAMS} sonavel-regsvr)
  install(FILES ${PROJECT_SOURCE_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The control and the library every program shares.
install(TARGETS SONAVEL sonavel-platform
  LIBRARY DESTINATION ${SONAVEL_PRIVATE_DIR} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/pages/ DESTINATION ${CMAKE_INSTALL_DATADIR}/sonavel/pages)

# Files under /etc are installed here too, with DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/…
# (/etc for the /usr prefix the package uses); debhelper makes each of them a conffile.
