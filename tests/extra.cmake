# The asset table's test compares the table with the pages' build output and
# computes the script digests itself.
target_compile_definitions(assets_test PRIVATE MORVA_WEB_DIST="${MORVA_WEB_DIST}")
target_link_libraries(assets_test PRIVATE OpenSSL::Crypto)

# The web pages' own tests (vitest in happy-dom).
add_test(NAME web_vitest
  COMMAND ${MORVA_NODE} node_modules/vitest/vitest.mjs run
  WORKING_DIRECTORY ${MORVA_WEB_DIR})
