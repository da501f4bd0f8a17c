# The executor on real clusters made by the backend fixture: expression
# trees and plans built by hand, evaluated in a stand-alone backend run as
# the unprivileged account, as the server's processes do.
set_target_properties(unit_executor PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)

# The SPI test module, loaded by the SPI tests through C-language function
# rows that name it by its path in the build tree.
add_library(zq_spi_test MODULE ${CMAKE_CURRENT_LIST_DIR}/module/zq_spi_test.cpp)
set_target_properties(zq_spi_test PROPERTIES PREFIX ""
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/zequantodb)
add_dependencies(zq_spi_test zq_catalog_gen zq_nodes_gen)
add_dependencies(unit_executor zq_spi_test)
target_compile_definitions(unit_executor PRIVATE
                           ZQ_SPI_TEST_MODULE="${CMAKE_BINARY_DIR}/lib/zequantodb/zq_spi_test")
# Expression cases as SQL blocks, run through the whole path.
target_compile_definitions(unit_executor PRIVATE ZQ_EXPR_CASES="${CMAKE_CURRENT_LIST_DIR}/cases")
