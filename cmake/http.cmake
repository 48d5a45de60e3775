# The HTTP client speaks through libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(morva_core PUBLIC PkgConfig::CURL)
