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
# Once more with the keyring locked and its unlock prompt on a virtual display.
add_test(NAME keychain_secret_prompt
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh env MORVA_KEEP_DISPLAY=1
          sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:keychain_secret_test> --gtest_filter=*Prompt*)
set_tests_properties(keychain_secret keychain_secret_absent PROPERTIES TIMEOUT 60)
set_tests_properties(keychain_secret_prompt PROPERTIES TIMEOUT 60)
set_tests_properties(keychain_secret_absent PROPERTIES ENVIRONMENT
  "MORVA_NO_SECRET_SERVICE=1;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bus;DISPLAY=")

# The GTK window shell with a real WebKitGTK, under a virtual X display. The
# libraries' own allocations are not ours to judge, so leak checks are off.
add_executable(gtk_shell_test ${CMAKE_CURRENT_SOURCE_DIR}/linux/gtk_shell_test.cpp)
target_link_libraries(gtk_shell_test PRIVATE morva_platform_linux morva_fakes GTest::gtest_main)
target_compile_definitions(gtk_shell_test PRIVATE MORVA_WEB_EXTENSION_DIR="${CMAKE_BINARY_DIR}/web-extensions")
add_dependencies(gtk_shell_test morva_page_extension)
add_test(NAME gtk_shell COMMAND env MORVA_SCREEN=1280x1024x24 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh
  $<TARGET_FILE:gtk_shell_test> --gtest_filter=GtkShell.*)
# GTK starts once per process: the start on X11 whatever GDK_BACKEND says
# runs alone.
add_test(NAME gtk_shell_start COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh
  $<TARGET_FILE:gtk_shell_test> --gtest_filter=GtkShellStart.*)
set_tests_properties(gtk_shell_start PROPERTIES TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GDK_BACKEND=wayland")
add_test(NAME gtk_shell_files COMMAND $<TARGET_FILE:gtk_shell_test> --gtest_filter=GtkShellFiles.*)
set_tests_properties(gtk_shell_files PROPERTIES ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/gtk-shell-config")
set_tests_properties(gtk_shell PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GDK_BACKEND=x11")

# The popover page from the asset table in the shell's own WebKitGTK view,
# measured at the popover's width.
add_executable(popover_webkit_test ${CMAKE_CURRENT_SOURCE_DIR}/linux/popover_webkit_test.cpp)
target_link_libraries(popover_webkit_test PRIVATE morva_platform_linux GTest::gtest_main)
target_compile_definitions(popover_webkit_test PRIVATE MORVA_WEB_EXTENSION_DIR="${CMAKE_BINARY_DIR}/web-extensions")
add_dependencies(popover_webkit_test morva_page_extension)
add_test(NAME popover_webkit COMMAND env MORVA_SCREEN=1280x1024x24 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh
  $<TARGET_FILE:popover_webkit_test>)
set_tests_properties(popover_webkit PROPERTIES TIMEOUT 120 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GDK_BACKEND=x11")

# The fake service as a program of its own, for the demo and the end-to-end test.
add_executable(morva_fake_service ${CMAKE_CURRENT_SOURCE_DIR}/linux/fake_service_main.cpp)
target_link_libraries(morva_fake_service PRIVATE morva_fakes morva_platform_linux)
set_target_properties(morva_fake_service PROPERTIES OUTPUT_NAME morva-fake-service RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# A stand-in status-bar host (and notification server) for the end-to-end
# tests: it reads the item as panels do and draws it into panel strips.
add_executable(morva_standin_host ${CMAKE_CURRENT_SOURCE_DIR}/linux/standin_host.cpp)
target_link_libraries(morva_standin_host PRIVATE morva_platform_linux)
set_target_properties(morva_standin_host PROPERTIES OUTPUT_NAME morva-standin-host RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The real program end to end (tests/linux/e2e.sh): this build's program, so
# the sanitizers watch our code, with leak checks off, since the GTK and
# WebKit libraries' own allocations are not ours to judge. The popover's
# screenshot and the program's output are left in <build>/artifacts/e2e.
# morva_end_to_end(NAME SCRIPT [ARG...]): runs tests/linux/SCRIPT.sh on a
# virtual display and a private bus with a keyring, its artifacts in
# <build>/artifacts/SCRIPT (SCRIPT-ARG… with arguments), the arguments last.
function(morva_end_to_end name script)
  set(artifacts ${CMAKE_BINARY_DIR}/artifacts/${script})
  if(ARGN)
    string(JOIN - suffix ${ARGN})
    set(artifacts ${artifacts}-${suffix})
  endif()
  add_test(NAME ${name}
    COMMAND env MORVA_SCREEN=1280x1024x24 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh
            env MORVA_KEEP_DISPLAY=1 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh
            bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.sh $<TARGET_FILE:morva> $<TARGET_FILE:morva_fake_service>
            ${artifacts} ${ARGN})
  # Alone: under the load of the other suites, the web processes can start
  # too slowly for the waits of a real desktop.
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GDK_BACKEND=x11")
endfunction()
morva_end_to_end(end_to_end e2e)
# Without a session bus the program says once what it needs and ends.
add_test(NAME program_without_bus COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/linux/no_bus.sh $<TARGET_FILE:morva>)
set_tests_properties(program_without_bus PROPERTIES TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
# The popover page end to end against the fake service, read off the screen
# by a text recogniser; its pictures and texts are left with the artifacts.
morva_end_to_end(end_to_end_popover e2e_popover)
# Signing in from a signed-out start: the popover's button, the main window
# on the fake's authorization page, the loopback listener, the keychain; then
# a link of the program's scheme handed over by a second launch.
morva_end_to_end(end_to_end_signin e2e_signin)
# Double and triple launches leave the first program running; a stop signal
# right after a popover move keeps the move.
morva_end_to_end(end_to_end_launch e2e_launch)
# Start-up's first moments: a start link with a second launch's link close
# behind, a launch beside a stopped program, stop signals during start-up.
morva_end_to_end(end_to_end_start e2e_start)
# A locked keyring: the item comes at once, the session once it is unlocked.
morva_end_to_end(end_to_end_keyring e2e_keyring)
# Four starts behind the unlock prompt, one with a sign-in.
set_tests_properties(end_to_end_keyring PROPERTIES TIMEOUT 360)
# A sign-out with the keyring stalled and a quit right behind it; the next
# start stays signed out.
morva_end_to_end(end_to_end_signout e2e_signout)
# A sign-out note left in a settings folder that turned read-only: a later
# sign-in holds at the next start.
morva_end_to_end(end_to_end_readonly_config e2e_readonly_config)
# The item as a status-bar host reads and draws it: square pictures, the
# running time as its label, panel strips in dark and light.
morva_end_to_end(end_to_end_tray e2e_tray)
# No status-bar host: one notification, and a second launch opens the popover.
morva_end_to_end(end_to_end_hostless e2e_hostless)
# The windows under a window manager (openbox), as on a desktop: the
# shortcut toggles the quick bar, a click elsewhere and a link, the popover
# on the item's clicks, the main window to the front on a second launch.
morva_end_to_end(end_to_end_windows e2e_windows)
set_tests_properties(end_to_end_windows PROPERTIES TIMEOUT 300)
# The quick bar and the popover as drawn, on the bare X server and under
# openbox: the quick bar's size at each height its page asks for, opaque
# windows without a compositor and clear corners with one (xcompmgr, started
# and stopped while the program runs), and under openbox no patch left on
# the main window's page by a closed menu.
morva_end_to_end(end_to_end_quick_bar e2e_quick_bar)
morva_end_to_end(end_to_end_quick_bar_wm e2e_quick_bar wm)
set_tests_properties(end_to_end_quick_bar end_to_end_quick_bar_wm PROPERTIES TIMEOUT 300)
# Under openbox too: a drag on the popover's grip moves it; with the About
# box open, the item menu's Quit and a stop signal end the program.
morva_end_to_end(end_to_end_drag_quit e2e_drag_quit)
set_tests_properties(end_to_end_drag_quit PROPERTIES TIMEOUT 300)
# Web processes ended under the program (SIGKILL): the popover shown and
# hidden, the reload limit, the service's windows, and none at a logout.
morva_end_to_end(end_to_end_web_process e2e_web_process)
set_tests_properties(end_to_end_web_process PROPERTIES TIMEOUT 420)
# What `cmake --install` puts on the desktop: the program, its entry and the
# icons of every size in hicolor.
add_test(NAME install_layout COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/install_test.sh ${CMAKE_BINARY_DIR})
# Login starts before the panel: a late panel gets no notice and its end at
# logout none either; a late watcher without a host lets a second launch
# open the popover.
morva_end_to_end(end_to_end_late_panel e2e_late_panel)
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
# A rival client on XCB, which reports errors to the caller; keys typed
# through XTEST in the layout that each keyboard device has active (XI2).
target_link_libraries(shortcuts_test PRIVATE xcb Xi Xtst)
morva_desktop_test(shortcuts_portal dbus-run-session --)
morva_desktop_test(facilities dbus-run-session --)
# The icon theme lookup behind the status-bar item's IconName.
morva_desktop_test(icon_theme)

# The popover page in Debian's chromium, loaded from the asset table through
# the program's own serving code (tests/page_server.cpp).
add_executable(morva_page_server ${CMAKE_CURRENT_SOURCE_DIR}/page_server.cpp)
target_link_libraries(morva_page_server PRIVATE morva_core PkgConfig::HTTPLIB)
add_test(NAME web_browser
  COMMAND ${MORVA_NODE} --test --test-concurrency=1 browser/popover.browser.mjs browser/layout.browser.mjs browser/offline.browser.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(web_browser PROPERTIES
  ENVIRONMENT "MORVA_PAGE_SERVER=$<TARGET_FILE:morva_page_server>"
  TIMEOUT 300)

# The service's windows in the real program: a hostile page's frames and
# pop-outs, the browser, a loopback bait, and the quick-bar shortcut.
morva_end_to_end(end_to_end_navigation navigation_e2e)
set_tests_properties(end_to_end_navigation PROPERTIES TIMEOUT 300)

# The Linux updater against the fake service's update endpoint, with keys and
# signatures that minisign makes at test time.
add_executable(updater_linux_test ${CMAKE_CURRENT_SOURCE_DIR}/linux/updater_linux_test.cpp)
target_link_libraries(updater_linux_test PRIVATE morva_platform_linux morva_fakes GTest::gtest_main)
gtest_discover_tests(updater_linux_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
# The new programs those tests install: one small program that answers its
# version as a line appended to its file says, built without the sanitizers
# so that its crash is a plain signal, and stripped so that half of it is
# cut short as half of a release is.
add_executable(update_candidate ${CMAKE_CURRENT_SOURCE_DIR}/linux/update_candidate.cpp)
set_property(TARGET update_candidate PROPERTY COMPILE_OPTIONS -Wall -Wextra -Werror)
set_property(TARGET update_candidate PROPERTY LINK_OPTIONS -s)
target_compile_definitions(updater_linux_test PRIVATE MORVA_UPDATE_CANDIDATE="$<TARGET_FILE:update_candidate>")
add_dependencies(updater_linux_test update_candidate)
# The version flag answers before the program looks for a display or a bus.
add_test(NAME version_flag COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS
  sh -c "[ \"$($0 --version)\" = \"$1\" ]" $<TARGET_FILE:morva> ${MORVA_PACKAGE_VERSION})

# The release step refuses what the program could not install: a file that
# is no built program or does not start, a version the program refuses.
add_test(NAME sign_release COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/sign_release_test.sh
  $<TARGET_FILE:update_candidate> $<TARGET_FILE:morva_release_check>)
set_tests_properties(sign_release PROPERTIES TIMEOUT 180)

# The user agent's test names the version the build gives.
target_compile_definitions(http_test PRIVATE MORVA_VERSION="${MORVA_PACKAGE_VERSION}")

# Self-update end to end (tests/linux/e2e_update.sh): two optimised releases
# of the program, this version and the next, both with a key made here and
# the fake service's address built in, since the updater only ever asks the
# built-in service. The fake listens on a fixed port, chosen from the build
# tree's path so that trees side by side seldom share it.
set(MORVA_E2E_UPDATE_DIR ${CMAKE_BINARY_DIR}/e2e-update)
if(NOT EXISTS ${MORVA_E2E_UPDATE_DIR}/key.pub)
  file(MAKE_DIRECTORY ${MORVA_E2E_UPDATE_DIR})
  execute_process(COMMAND minisign -G -W -p key.pub -s key.sec
    WORKING_DIRECTORY ${MORVA_E2E_UPDATE_DIR} RESULT_VARIABLE made OUTPUT_QUIET)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the update test's key")
  endif()
endif()
execute_process(COMMAND base64 -w0 key.pub WORKING_DIRECTORY ${MORVA_E2E_UPDATE_DIR}
  OUTPUT_VARIABLE MORVA_E2E_UPDATE_PUBKEY COMMAND_ERROR_IS_FATAL ANY)
string(MD5 tree_hash ${CMAKE_BINARY_DIR})
string(SUBSTRING ${tree_hash} 0 4 tree_hash)
math(EXPR tree_port "20000 + 0x${tree_hash} % 20000")
set(MORVA_E2E_UPDATE_PORT ${tree_port} CACHE STRING "The loopback port of the fake service in the end-to-end update test")
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\." version_parts ${MORVA_PACKAGE_VERSION})
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
set(MORVA_E2E_NEXT_VERSION ${CMAKE_MATCH_1}.${next_minor}.0)
add_custom_command(
  OUTPUT ${MORVA_E2E_UPDATE_DIR}/old/morva-timer ${MORVA_E2E_UPDATE_DIR}/new/morva-timer
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/update-programs.sh ${CMAKE_SOURCE_DIR} ${MORVA_E2E_UPDATE_DIR}
          ${MORVA_E2E_UPDATE_PUBKEY} http://127.0.0.1:${MORVA_E2E_UPDATE_PORT}
          ${MORVA_PACKAGE_VERSION} ${MORVA_E2E_NEXT_VERSION}
  DEPENDS morva ${CMAKE_CURRENT_SOURCE_DIR}/linux/update-programs.sh
  COMMENT "Building two releases for the end-to-end update test")
add_custom_target(morva_update_releases ALL
  DEPENDS ${MORVA_E2E_UPDATE_DIR}/old/morva-timer ${MORVA_E2E_UPDATE_DIR}/new/morva-timer)
add_test(NAME end_to_end_update
  COMMAND env MORVA_SCREEN=1280x1024x24 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-display.sh
          env MORVA_KEEP_DISPLAY=1 sh ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh
          bash ${CMAKE_CURRENT_SOURCE_DIR}/linux/e2e_update.sh ${MORVA_E2E_UPDATE_DIR}
          $<TARGET_FILE:morva_fake_service> ${MORVA_E2E_UPDATE_PORT} ${MORVA_PACKAGE_VERSION} ${MORVA_E2E_NEXT_VERSION}
          ${CMAKE_BINARY_DIR}/artifacts/e2e-update)
set_tests_properties(end_to_end_update PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;GDK_BACKEND=x11")
