# The test module lives in the build tree's $libdir, beside the shipped ones.
add_library(zq_fmgr_test MODULE ${CMAKE_CURRENT_LIST_DIR}/module/zq_fmgr_test.cpp)
set_target_properties(zq_fmgr_test PROPERTIES PREFIX ""
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/zequantodb)
add_dependencies(zq_fmgr_test zq_catalog_gen)
add_dependencies(unit_fmgr zq_fmgr_test)
target_compile_definitions(unit_fmgr PRIVATE ZQ_TEST_LIBDIR="${CMAKE_BINARY_DIR}/lib/zequantodb")
