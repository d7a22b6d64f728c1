# Installation and the Debian package (Linux). The executable finds its library in a private directory
# through its RPATH; the desktop entry, the icons at the hicolor sizes and the AppStream metainfo go where
# desktops look for them. scripts/package.sh builds the package.
include(GNUInstallDirs)

set(CUEVANE_APP_ID "app.cuevane.Cuevane")
set(CUEVANE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/cuevane")

set_target_properties(cuevane PROPERTIES INSTALL_RPATH "$ORIGIN/../${CUEVANE_PRIVATE_LIBDIR}")
install(TARGETS cuevane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${CUEVANE_LAYERS} LIBRARY DESTINATION ${CUEVANE_PRIVATE_LIBDIR} NAMELINK_SKIP)

install(FILES packaging/linux/${CUEVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/${CUEVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES assets/cuevane_logo_variant_2.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${CUEVANE_APP_ID}.svg)

# The PNG sizes are drawn from the SVG when a renderer is there (scripts/package.sh installs one).
find_program(CUEVANE_RSVG rsvg-convert)
if(CUEVANE_RSVG)
  set(CUEVANE_ICON_PNGS)
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}/${CUEVANE_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}
      COMMAND ${CUEVANE_RSVG} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/assets/cuevane_logo_variant_2.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/assets/cuevane_logo_variant_2.svg VERBATIM)
    list(APPEND CUEVANE_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(cuevane_icons ALL DEPENDS ${CUEVANE_ICON_PNGS})
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

set(CPACK_PACKAGE_NAME "cuevane")
set(CPACK_PACKAGE_VENDOR "Cuevane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Minuteur de spectacle pour les événements en direct")
set(CPACK_PACKAGE_DESCRIPTION "La console de l'opérateur et le serveur des écrans de la salle : déroulé des \
minuteurs, messages à l'orateur, noir, timecode réseau.")
set(CPACK_PACKAGE_CONTACT "Cuevane <contact@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Cuevane")
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries the binaries link are found by dpkg-shlibdeps (ours in its private directory of the build); the
# Qt platform plug-ins are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/lib")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-noto-color-emoji, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
