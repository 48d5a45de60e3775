# The Linux desktop adapter: implementations of the platform interfaces over
# the desktop's own services. Kept out of morva_core, which stays headless.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
file(GLOB MORVA_PLATFORM_LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(morva_platform_linux STATIC ${MORVA_PLATFORM_LINUX_SOURCES})
target_link_libraries(morva_platform_linux PUBLIC morva_core PkgConfig::LIBSECRET)
target_link_libraries(morva PRIVATE morva_platform_linux)
# The status-bar item, notifications, single instance and links speak D-Bus
# through GIO; the global shortcut grabs its key on X11.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(morva_platform_linux PUBLIC PkgConfig::GIO PkgConfig::X11)
