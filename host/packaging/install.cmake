# Installation (`cmake --install`, prefix configurable, DESTDIR honoured) and the Debian package (CPack, from the
# same rules): the executable, a desktop entry, the icons in the hicolor theme and an AppStream metainfo file.
include(GNUInstallDirs)

set(QW_APP_ID com.quellwatch.desktop)  # the manifest's identifier: also the window's WM_CLASS
set(QW_PRODUCT_NAME "Quellwatch Desktop")
set(QW_EXECUTABLE quellwatch-desktop)
set(QW_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(QW_DESKTOP_ENTRY ${QW_PACKAGING_DIR}/${QW_APP_ID}.desktop)
set(QW_METAINFO ${QW_PACKAGING_DIR}/${QW_APP_ID}.metainfo.xml)
configure_file(packaging/${QW_APP_ID}.desktop.in ${QW_DESKTOP_ENTRY} @ONLY)
configure_file(packaging/${QW_APP_ID}.metainfo.xml.in ${QW_METAINFO} @ONLY)

install(TARGETS quellwatch-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(FILES ${QW_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${QW_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
foreach(size 32 128 256)
  install(FILES icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${QW_APP_ID}.png COMPONENT desktop)
endforeach()
install(FILES icons/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QW_APP_ID}.svg COMPONENT desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QW_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR quellwatch)
set(CPACK_PACKAGE_CONTACT quellwatch)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop console of the Quellwatch security-monitoring service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Two packages from the same rules: the console (component desktop) and the monitoring service (component service,
# rules in service/packaging/install.cmake).
set(CPACK_COMPONENTS_ALL desktop service)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libwebkit2gtk-4.1-0, libgtk-3-0, libbrotli1, ... from the binary
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME quellwatch-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "Desktop console of the Quellwatch security-monitoring service
One window showing the live anomaly log, event stream and alert history of the local Quellwatch monitoring
service, and where its alerts go. Stores nothing itself.")
# The web process's sandbox: WebKitGTK runs it under bubblewrap, with xdg-dbus-proxy filtering its D-Bus.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME quellwatch-service)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "Quellwatch security-monitoring service
Records logins, sudo and su from the systemd journal (of this machine, and of other hosts through
systemd-journal-remote) and answers the Quellwatch console on 127.0.0.1:5213. Runs as a systemd service under its
own user. Includes the DB-IP IP to City Lite database (CC BY 4.0, IP geolocation by DB-IP, https://db-ip.com).")
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "systemd")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/service/packaging/postinst;${PROJECT_SOURCE_DIR}/service/packaging/prerm")
include(CPack)
