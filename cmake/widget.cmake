# The menu-bar pictures: decoded with libspng, compiled into the program.
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
target_link_libraries(morva_core PUBLIC PkgConfig::SPNG)

set(MORVA_MENUBAR_DIR ${CMAKE_SOURCE_DIR}/assets/menubar)
morva_embed(morva_core menubar_mark ${MORVA_MENUBAR_DIR}/mark.png)
morva_embed(morva_core menubar_digits ${MORVA_MENUBAR_DIR}/digits.png)
morva_embed(morva_core menubar_paused ${MORVA_MENUBAR_DIR}/paused.png)
morva_embed(morva_core menubar_faces ${MORVA_MENUBAR_DIR}/faces.png)
morva_embed(morva_core menubar_faces_names ${MORVA_MENUBAR_DIR}/faces.txt)
