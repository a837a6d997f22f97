# What `cmake --install` puts in place and what CPack packs into a .deb: the application,
# its desktop entry, its icon in the hicolor theme and its AppStream metainfo, all named
# after the application identifier as the desktop looks them up.
include(GNUInstallDirs)

set(BRELO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(BRELO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${BRELO_PACKAGING_DIR}/brelo.desktop.in ${BRELO_GENERATED_DIR}/${BRELO_APP_ID}.desktop @ONLY)
configure_file(${BRELO_PACKAGING_DIR}/brelo.metainfo.xml.in ${BRELO_GENERATED_DIR}/${BRELO_APP_ID}.metainfo.xml
  @ONLY)

install(TARGETS brelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${BRELO_GENERATED_DIR}/${BRELO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BRELO_PACKAGING_DIR}/brelo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${BRELO_APP_ID}.svg)
install(FILES ${BRELO_GENERATED_DIR}/${BRELO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# GNOME Shell finds the extensions that tell Brelo the front window here, for every user.
install(DIRECTORY ${BRELO_GNOME_EXTENSIONS_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brelo)
set(CPACK_PACKAGE_VENDOR Brelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brelo developers <brelo@family.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRELO_CONSOLE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "family-sharing client for the desktop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "family-sharing client for the desktop
 Once the computer is paired with a parent account, Brelo records which
 application is in front as spans of whole seconds, keeps the spans not yet
 uploaded in an encrypted file, uploads them over HTTPS and applies the family
 limits gently: a forbidden application is moved out of sight and Brelo's
 window comes forward with a notice. Nothing is ever quit or closed.")
# The libraries follow from the binary (Debian's libqt6gui6 carries the X11 platform
# plugin too). The pairing lives in a Secret Service, and on a
# Wayland session the window is a native one through Qt's Wayland plugin (without it,
# one under Xwayland).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every text of the window is Chinese: without a CJK font it shows boxes, so one of
# Debian's common CJK fonts is a dependency, not a recommendation.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, qt6-wayland")
include(CPack)
