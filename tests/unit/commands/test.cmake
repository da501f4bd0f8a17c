# VACUUM and ANALYZE on real clusters made by the backend fixture.  The
# program runs as the unprivileged account, as the server's processes do.
set_target_properties(unit_commands PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
