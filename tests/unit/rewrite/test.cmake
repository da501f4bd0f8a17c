# Parse analysis and the rewriter on a real cluster made by the backend
# fixture (the program runs as the unprivileged account, as the server's
# processes do); the SQL cases live in cases/.
set_target_properties(unit_rewrite PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
target_compile_definitions(unit_rewrite PRIVATE
    ZQ_QUERY_CASES="${CMAKE_CURRENT_LIST_DIR}/cases")
