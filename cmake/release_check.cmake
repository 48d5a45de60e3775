# The release step (tools/sign-release) checks a version and a program with
# the program's own rules through this small tool, built beside the program.
add_executable(morva_release_check ${CMAKE_SOURCE_DIR}/tools/release_check.cpp)
target_link_libraries(morva_release_check PRIVATE morva_core)
set_target_properties(morva_release_check PROPERTIES OUTPUT_NAME morva-release-check)
