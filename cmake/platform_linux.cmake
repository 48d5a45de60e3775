# The Linux desktop adapter: implementations of the platform interfaces over
# the desktop's own services. Kept out of morva_core, which stays headless.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
file(GLOB MORVA_PLATFORM_LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(morva_platform_linux STATIC ${MORVA_PLATFORM_LINUX_SOURCES})
target_link_libraries(morva_platform_linux PUBLIC morva_core PkgConfig::LIBSECRET)
target_link_libraries(morva PRIVATE morva_platform_linux)
