# The catalog caches, the relation cache and bootstrap mode on real
# clusters made by the backend fixture.  The program runs as the
# unprivileged account, as the server's processes do.
set_target_properties(unit_caches PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
# A C function of the function manager's test module is called through the
# catalog.
add_dependencies(unit_caches zq_fmgr_test)
target_compile_definitions(unit_caches PRIVATE ZQ_TEST_LIBDIR="${CMAKE_BINARY_DIR}/lib/zequantodb")
