# Utility commands on real clusters made by the backend fixture: VACUUM and
# ANALYZE, roles, databases and comments, and the data-definition commands
# checked through the catalogs and the tables' storage.  The program runs as
# the unprivileged account, as the server's processes do.
set_target_properties(unit_commands PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
