# The generator's own tests run it on small fixtures; the script test reads
# the catalog-loading script of this build.
target_compile_definitions(unit_catalog PRIVATE
    ZQ_PYTHON="${Python3_EXECUTABLE}"
    ZQ_CATALOG_GEN="${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py"
    ZQ_BKI_FILE="${CMAKE_BINARY_DIR}/zequanto.bki")
# Backends refuse to run as root: the program runs as the unprivileged
# account, as the server does.
set_target_properties(unit_catalog PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
# A C function of the function manager's test module is called through the
# catalog.
add_dependencies(unit_catalog zq_fmgr_test)
target_compile_definitions(unit_catalog PRIVATE ZQ_TEST_LIBDIR="${CMAKE_BINARY_DIR}/lib/zequantodb")
