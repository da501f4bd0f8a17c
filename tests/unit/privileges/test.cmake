# Schemas and the search path, privileges, dependencies and session
# identity on clusters of the backend fixture.  The program runs as the
# unprivileged account, as the server's processes do.
set_target_properties(unit_privileges PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
