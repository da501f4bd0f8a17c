# Planner code on bootstrapped clusters made by the backend fixture: the
# program runs as the unprivileged account, as the server's processes do.
set_target_properties(unit_optimizer PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
target_compile_definitions(unit_optimizer PRIVATE
    ZQ_PLAN_CASES="${CMAKE_CURRENT_LIST_DIR}/cases")
