# How the program is installed as a desktop program (GNUInstallDirs), and
# the Debian package CPack makes of that install (`cpack -G DEB` in a build
# folder). Included by the root CMakeLists.txt once the program's target
# exists. The installed program reads nothing from the build or source tree:
# its configuration, interface and icons are compiled in, and what the desktop
# reads (the launcher entry, the icon theme's icons, the AppStream record)
# is installed here.
include(GNUInstallDirs)

string(JSON TESSARON_PACKAGE_DESCRIPTION GET "${tessaron_app_json}" package description)
string(JSON TESSARON_HOMEPAGE GET "${tessaron_app_json}" settings webApp)
# The day the version of config/app.json was released: the AppStream record's
# release and the package's change log carry it. Change it with the version.
set(TESSARON_RELEASE_DATE 2026-01-15)
set(TESSARON_RELEASE_DATE_RFC2822 "Thu, 15 Jan 2026 12:00:00 +0000")
set(TESSARON_MAINTAINER "${TESSARON_PRODUCT_NAME} <packages@tessaron.app>")

# Folders are made readable by everyone, whatever the umask of the install.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(desktop_generated ${CMAKE_BINARY_DIR}/generated/desktop)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/entry.desktop.in
               ${desktop_generated}/${TESSARON_APP_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/metainfo.xml.in
               ${desktop_generated}/${TESSARON_APP_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/changelog.in ${desktop_generated}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/desktop/tessaron.1.in ${desktop_generated}/${TESSARON_PROGRAM_NAME}.1 @ONLY)

install(TARGETS tessaron RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_generated}/${TESSARON_APP_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_generated}/${TESSARON_APP_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at every size the program has, in the hicolor theme under the
# application identifier (the launcher entry's and the record's icon name).
foreach(size IN LISTS TESSARON_ICON_SIZES)
  tessaron_icon_file(icon_file ${size})
  install(FILES ${icon_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TESSARON_APP_IDENTIFIER}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/config/desktop/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page, compressed as the manual's readers expect it.
set(manual_gz ${desktop_generated}/${TESSARON_PROGRAM_NAME}.1.gz)
add_custom_command(OUTPUT ${manual_gz}
                   COMMAND gzip -n -9 -c ${desktop_generated}/${TESSARON_PROGRAM_NAME}.1 > ${manual_gz}
                   DEPENDS ${desktop_generated}/${TESSARON_PROGRAM_NAME}.1
                   VERBATIM)

# --- The Debian package --------------------------------------------------------------
# Only the package carries a change log, compressed as Debian wants it, and
# the marker that tells the program its package manager updates it (so its
# own automatic updates stay off).
set(changelog_gz ${desktop_generated}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
                   COMMAND gzip -n -9 -c ${desktop_generated}/changelog > ${changelog_gz}
                   DEPENDS ${desktop_generated}/changelog
                   VERBATIM)
add_custom_target(tessaron_install_files ALL DEPENDS ${changelog_gz} ${manual_gz})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/config/desktop/package-manager
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${TESSARON_PROGRAM_NAME} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESSARON_PROGRAM_NAME})
set(CPACK_PACKAGE_VERSION ${TESSARON_VERSION})
set(CPACK_PACKAGE_VENDOR ${TESSARON_PRODUCT_NAME})
set(CPACK_PACKAGE_CONTACT ${TESSARON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard manager with a searchable history")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything in one package, the package's own files included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSARON_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION "${TESSARON_PACKAGE_DESCRIPTION}
It keeps every copy, with all its formats, in a local history that a small
panel pages, filters and pastes from; it lives in the tray and comes to the
pointer with a global shortcut.")
# The libraries the program links, as dpkg-shlibdeps finds them, and what it
# talks to at run time: the keyring service that keeps the session token.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnome-keyring")
include(CPack)

# --- Tests ---------------------------------------------------------------------------
if(TESSARON_BUILD_TESTS)
  # The layout of an install into a temporary root, with the desktop's own checks.
  add_test(NAME install_layout
           COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${TESSARON_APP_IDENTIFIER})
  set_tests_properties(install_layout PROPERTIES TIMEOUT 300)
endif()
if(TESSARON_BUILD_TESTS AND TARGET tessaron_x11_peer)
  # The Debian package of a release build: its contents, fields and lintian's
  # verdict, then its program unpacked and run under Xvfb (through the
  # interface's program harness, so it needs the interface's packages).
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/package_test.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package ${CMAKE_BINARY_DIR} ${TESSARON_NODE}
                   $<TARGET_FILE:tessaron_x11_peer>)
  set_tests_properties(package_deb PROPERTIES TIMEOUT 1500 FIXTURES_REQUIRED ui_work)
endif()
