# What `cmake --install` puts where, by Debian's layout (the package in debian/ uses these
# rules, and nothing else does): the programs in bin, the control and the platform library in a
# private folder that the programs find by their run path, the example pages and a man page per
# program in share, and the site bridge for the browsers (the extension where each browser looks
# for the administrator's extensions, the native-messaging manifests, the machine's site list).
include(GNUInstallDirs)

set(SONAVEL_PRIVATE_DIR lib/sonavel)
set(CMAKE_INSTALL_RPATH ${CMAKE_INSTALL_PREFIX}/${SONAVEL_PRIVATE_DIR})

# The programs, with the man page of each (man/NAME.1). A program added here needs its page.
set(SONAVEL_INSTALLED_PROGRAMS sonavel-host sonavel-bridge plrtool)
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

# The site bridge for the browsers, in the folders where Debian's chromium and firefox-esr look
# when the prefix is /usr (the package's; under another prefix the files land beside them).
#
# The unpacked extension, once, in share/sonavel/extension, and a link to it in each of the
# folders from which Debian's browsers load the extensions an administrator installs, as
# Debian's own webext-* packages do:
#   Chromium     every folder in share/chromium/extensions, passed to --load-extension by the
#                launcher's /etc/chromium.d/extensions; the ID comes from the manifest's key
#   Firefox ESR  share/mozilla/extensions/{Firefox's application ID}/EXTENSION-ID, the system
#                scope, which Debian's firefox-esr enables by default and loads unsigned
set(SONAVEL_EXTENSION_MANIFEST ${PROJECT_SOURCE_DIR}/browser/extension/manifest.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SONAVEL_EXTENSION_MANIFEST})
file(READ ${SONAVEL_EXTENSION_MANIFEST} extension_manifest)
string(JSON SONAVEL_GECKO_ID GET ${extension_manifest} browser_specific_settings gecko id)
set(SONAVEL_FIREFOX_APP_ID "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}")
install(DIRECTORY ${PROJECT_BINARY_DIR}/extension/ DESTINATION ${CMAKE_INSTALL_DATADIR}/sonavel/extension)

# A symbolic link at PATH (under the prefix) to TARGET (relative to the link's folder).
function(sonavel_install_link path target)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\")
    get_filename_component(folder \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)")
endfunction()
sonavel_install_link(${CMAKE_INSTALL_DATADIR}/chromium/extensions/sonavel ../../sonavel/extension)
sonavel_install_link(${CMAKE_INSTALL_DATADIR}/mozilla/extensions/${SONAVEL_FIREFOX_APP_ID}/${SONAVEL_GECKO_ID}
  ../../../sonavel/extension)

# The native-messaging manifests, which name the installed program and the extension's fixed
# IDs, written by the built program at build time (sonavel-bridge --install BROWSER --dir …
# --program …) into build/native-messaging/, and installed where each browser looks for the
# machine's hosts.
foreach(browser chromium firefox)
  set(manifest_dir ${PROJECT_BINARY_DIR}/native-messaging/${browser})
  add_custom_command(OUTPUT ${manifest_dir}/sonavel.bridge.json
    COMMAND $<TARGET_FILE:sonavel-bridge> --install ${browser} --dir ${manifest_dir}
      --program ${CMAKE_INSTALL_FULL_BINDIR}/sonavel-bridge > /dev/null
    DEPENDS sonavel-bridge)
  add_custom_target(native-messaging-${browser} ALL DEPENDS ${manifest_dir}/sonavel.bridge.json)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/native-messaging/chromium/sonavel.bridge.json
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/chromium/native-messaging-hosts)
install(FILES ${PROJECT_BINARY_DIR}/native-messaging/firefox/sonavel.bridge.json
  DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/mozilla/native-messaging-hosts)

# The machine's site list, empty, saying how to add sites in the syntax SiteList reads. Files
# under ${CMAKE_INSTALL_FULL_SYSCONFDIR} (/etc for the /usr prefix) are the administrator's:
# debhelper makes each of them a conffile, this one and the Chromium manifest above.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/sonavel-sites CONTENT
"# The sites whose pages may use the Sonavel control, for every user of this machine.
#
# One site a line, as its origin: http:// or https://, the host name or address, and the port
# when it is not the scheme's own, e.g.
#   https://intranet.example
#   http://recorder.example:8080
# Lines that start with # are comments. A change applies at the next page load of each user's
# browser. Users cannot take these sites off; they add sites of their own from the browser's
# Sonavel button or with sonavel-bridge --allow. See sonavel-bridge(1).
")
install(FILES ${PROJECT_BINARY_DIR}/sonavel-sites DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/sonavel
  RENAME sites)
