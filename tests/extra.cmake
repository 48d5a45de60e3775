# The fake service runs on cpp-httplib (Debian ships it as a compiled library).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(morva_fakes PUBLIC PkgConfig::HTTPLIB)
