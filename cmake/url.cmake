# URL hosts go through ICU's UTS #46 (domain-to-ASCII).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(morva_core PUBLIC PkgConfig::ICU)
