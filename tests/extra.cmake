# The asset table's test compares the table with the pages' build output,
# computes the script digests itself and runs the packer on small trees.
target_compile_definitions(assets_test PRIVATE
  MORVA_WEB_DIST="${MORVA_WEB_DIST}"
  MORVA_PACKER="$<TARGET_FILE:morva_pack_assets>")
add_dependencies(assets_test morva_pack_assets)
target_link_libraries(assets_test PRIVATE OpenSSL::Crypto)

# The web pages' own tests (vitest in happy-dom).
add_test(NAME web_vitest
  COMMAND ${MORVA_NODE} node_modules/vitest/vitest.mjs run
  WORKING_DIRECTORY ${MORVA_WEB_DIR})

# The fake service runs on cpp-httplib (Debian ships it as a compiled library).
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(morva_fakes PUBLIC PkgConfig::HTTPLIB)

# The Secret Service keychain runs against a real gnome-keyring on a private
# session bus, and once more with no bus at all.
add_executable(keychain_secret_test ${CMAKE_CURRENT_SOURCE_DIR}/linux/keychain_secret_test.cpp)
target_link_libraries(keychain_secret_test PRIVATE morva_platform_linux morva_fakes GTest::gtest_main)
add_test(NAME keychain_secret
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:keychain_secret_test>)
add_test(NAME keychain_secret_absent COMMAND $<TARGET_FILE:keychain_secret_test>)
set_tests_properties(keychain_secret keychain_secret_absent PROPERTIES TIMEOUT 60)
set_tests_properties(keychain_secret_absent PROPERTIES ENVIRONMENT
  "MORVA_NO_SECRET_SERVICE=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bus;DISPLAY=")

# The desktop adapter's pieces run for real: the D-Bus ones on a private
# session bus, the X11 ones on a virtual X server. Each suite is one test,
# so that it gets a bus or a display of its own.
function(morva_desktop_test name)
  add_executable(${name}_test ${CMAKE_CURRENT_SOURCE_DIR}/linux/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE morva_platform_linux morva_fakes GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${ARGN} $<TARGET_FILE:${name}_test>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
morva_desktop_test(status_item dbus-run-session --)
morva_desktop_test(notifications dbus-run-session --)
morva_desktop_test(single_instance dbus-run-session --)
add_test(NAME single_instance_no_bus COMMAND $<TARGET_FILE:single_instance_test>)
set_tests_properties(single_instance_no_bus PROPERTIES TIMEOUT 60 ENVIRONMENT
  "MORVA_NO_BUS=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bus;DISPLAY=")
morva_desktop_test(autostart)
morva_desktop_test(opener)
morva_desktop_test(shortcuts sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh)
morva_desktop_test(facilities dbus-run-session --)

# The popover page in Debian's chromium, loaded from the asset table through
# the program's own serving code (tests/page_server.cpp).
add_executable(morva_page_server ${CMAKE_CURRENT_SOURCE_DIR}/page_server.cpp)
target_link_libraries(morva_page_server PRIVATE morva_core PkgConfig::HTTPLIB)
add_test(NAME web_browser
  COMMAND ${MORVA_NODE} --test --test-concurrency=1 browser/popover.browser.mjs browser/offline.browser.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(web_browser PROPERTIES
  ENVIRONMENT "MORVA_PAGE_SERVER=$<TARGET_FILE:morva_page_server>"
  TIMEOUT 300)
