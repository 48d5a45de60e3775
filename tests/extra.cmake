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
