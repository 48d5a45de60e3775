# The Linux desktop adapter: implementations of the platform interfaces over
# the desktop's own services. Kept out of morva_core, which stays headless.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
file(GLOB MORVA_PLATFORM_LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(morva_platform_linux STATIC ${MORVA_PLATFORM_LINUX_SOURCES})
target_link_libraries(morva_platform_linux PUBLIC morva_core PkgConfig::LIBSECRET PkgConfig::WEBKIT)
# The page bridge's script, injected into each top frame.
morva_embed(morva_platform_linux page_bridge ${CMAKE_SOURCE_DIR}/src/platform/linux/bridge.js)
target_link_libraries(morva PRIVATE morva_platform_linux)

# The bridge's web-process extension, loaded by the web processes from a
# directory of its own beside the program. WebKit's web process carries no
# sanitizer runtime, so neither does the extension.
add_library(morva_page_extension MODULE ${CMAKE_SOURCE_DIR}/src/platform/linux/extension/page_extension.cpp)
target_link_libraries(morva_page_extension PRIVATE PkgConfig::WEBKIT_EXTENSION)
set_target_properties(morva_page_extension PROPERTIES
  OUTPUT_NAME morva-page-extension PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions
  COMPILE_OPTIONS "-Wall;-Wextra;-Werror;-O2;-fvisibility=hidden"
  LINK_OPTIONS "")
add_dependencies(morva morva_page_extension)

# Resources the program opens by name (resource_path), beside it in the tree.
configure_file(${CMAKE_SOURCE_DIR}/web/third-party-notices.txt ${CMAKE_BINARY_DIR}/resources/third-party-notices.txt COPYONLY)

include(GNUInstallDirs)
install(TARGETS morva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morva_page_extension LIBRARY DESTINATION lib/morva-timer/web-extensions)
install(FILES ${CMAKE_SOURCE_DIR}/web/third-party-notices.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/morva-timer)
install(FILES ${CMAKE_SOURCE_DIR}/config/morva-timer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The desktop entry's icon at each size menus, panels and launchers ask for,
# and the plain mark as a symbolic icon for status-bar hosts that prefer a
# name to the item's pictures (`cmake --install . --component icons` alone
# puts them where a test can point XDG_DATA_DIRS).
foreach(size 16x16 22x22 24x24 32x32 48x48 64x64 128x128)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME morva-timer.png COMPONENT icons)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/128x128@2x.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME morva-timer.png COMPONENT icons)
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/scalable.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME morva-timer.svg COMPONENT icons)
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps RENAME morva-timer-symbolic.svg COMPONENT icons)
# The status-bar item, notifications, single instance and links speak D-Bus
# through GIO; the global shortcut grabs its key on X11.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(morva_platform_linux PUBLIC PkgConfig::GIO PkgConfig::X11)
