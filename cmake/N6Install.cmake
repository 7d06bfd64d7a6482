# cmake --install: the three programs, and on Linux and other freedesktop systems the desktop
# entry and the icon, in the usual places under the prefix.
include(GNUInstallDirs)

install(TARGETS n6config n6ctl n6sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/dist/n6config.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ui/resources/n6config.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
