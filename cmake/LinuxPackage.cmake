# The Debian package (scripts/package runs CPack's DEB generator on the release build): the
# executable, its desktop entry, its systemd user unit, the icon theme's sizes rendered from the
# SVG artwork, the AppStream metadata, a manual page and the documentation Debian asks for, under
# /usr.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME tovanel-agent-desktop)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVANEL_INSTALLER_PUBLISHER} <desktop@tovanel.com>")
set(TOVANEL_SCREENSHOTS_URL "https://guide.tovanel.com/agent-desktop/screenshots/"
  CACHE STRING "Where the published screenshots (scripts/screenshots) live, ends in /")
set(TOVANEL_INSTALLED_EXECUTABLE ${CMAKE_INSTALL_FULL_BINDIR}/tovanel_agent_desktop)
string(TOUPPER ${PROJECT_NAME} TOVANEL_MAN_TITLE)

set(TOVANEL_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
set(TOVANEL_LINUX_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/linux)
set(TOVANEL_APP_ICON ${PROJECT_SOURCE_DIR}/assets/icons/logo-background-white.svg)
configure_file(${TOVANEL_LINUX_PACKAGING}/app.desktop.in ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.desktop @ONLY)
configure_file(${TOVANEL_LINUX_PACKAGING}/app.service.in ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.service @ONLY)
configure_file(${TOVANEL_LINUX_PACKAGING}/app.metainfo.xml.in ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${TOVANEL_LINUX_PACKAGING}/app.1.in ${TOVANEL_PACKAGE_FILES}/tovanel_agent_desktop.1 @ONLY)
configure_file(${TOVANEL_LINUX_PACKAGING}/copyright.in ${TOVANEL_PACKAGE_FILES}/copyright-header @ONLY)

# Rendered at build time: the artwork's SVG is the only source.
add_custom_command(
  OUTPUT ${TOVANEL_PACKAGE_FILES}/hicolor/256x256/apps/${TOVANEL_APP_ID}.png
  COMMAND tovanel_render_icons png ${TOVANEL_APP_ICON} ${TOVANEL_PACKAGE_FILES}/hicolor ${TOVANEL_APP_ID}
  DEPENDS tovanel_render_icons ${TOVANEL_APP_ICON}
  COMMENT "Rendering the application icon's theme sizes"
  VERBATIM)
# Debian wants the changelog and the manual page compressed, without a time stamp.
foreach(source ${TOVANEL_LINUX_PACKAGING}/changelog ${TOVANEL_PACKAGE_FILES}/tovanel_agent_desktop.1)
  get_filename_component(name ${source} NAME)
  add_custom_command(
    OUTPUT ${TOVANEL_PACKAGE_FILES}/${name}.gz
    COMMAND gzip -n -9 -c ${source} > ${TOVANEL_PACKAGE_FILES}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
endforeach()
add_custom_command(
  OUTPUT ${TOVANEL_PACKAGE_FILES}/copyright
  COMMAND ${CMAKE_COMMAND} -DHEADER=${TOVANEL_PACKAGE_FILES}/copyright-header -DFONT_LICENSE=${TOVANEL_FONT_LICENSE}
          -DOUTPUT=${TOVANEL_PACKAGE_FILES}/copyright -P ${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake
  DEPENDS ${TOVANEL_PACKAGE_FILES}/copyright-header ${TOVANEL_FONT_LICENSE} ${PROJECT_SOURCE_DIR}/cmake/DebianCopyright.cmake
  VERBATIM)
add_custom_target(tovanel_package_files ALL DEPENDS
  ${TOVANEL_PACKAGE_FILES}/hicolor/256x256/apps/${TOVANEL_APP_ID}.png
  ${TOVANEL_PACKAGE_FILES}/changelog.gz
  ${TOVANEL_PACKAGE_FILES}/tovanel_agent_desktop.1.gz
  ${TOVANEL_PACKAGE_FILES}/copyright)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tovanel_agent_desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# systemd's user units live under lib/ whatever the architecture's library folder is.
install(FILES ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.service DESTINATION lib/systemd/user)
install(FILES ${TOVANEL_PACKAGE_FILES}/${TOVANEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TOVANEL_APP_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${TOVANEL_APP_ID}.svg)
install(DIRECTORY ${TOVANEL_PACKAGE_FILES}/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${TOVANEL_PACKAGE_FILES}/tovanel_agent_desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOVANEL_PACKAGE_FILES}/copyright ${TOVANEL_PACKAGE_FILES}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOVANEL_GUIDE_SITE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "토바넬 상담 서비스의 새 고객 문의를 알려 주는 PC 알림 프로그램")
# CPack puts the summary on the first line and indents these. lintian compares the summary
# with the next line by their Latin letters and digits alone, so the two must differ in those.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "토바넬 상담 서비스를 쓰는 공인중개사를 위한 알림 프로그램입니다. 로그인해 두면
고객이 보낸 새 문의가 도착하는 즉시 바탕화면 알림과 트레이 아이콘으로 알려 주고,
대화 목록에서 읽지 않은 문의 수를 보여 줍니다.")
# Libraries come from dpkg-shlibdeps. What it cannot see: xdg-open, which opens the service's
# pages in the browser, and a Secret Service that keeps the sign-in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
