# Where the parser's SQL block files live (the tests do not depend on the
# working directory).
target_compile_definitions(unit_parser PRIVATE
    ZQ_PARSER_CASES="${CMAKE_CURRENT_LIST_DIR}/cases")
# Resolution tests run on clusters of the backend fixture, under the
# unprivileged account the server's processes use.
set_target_properties(unit_parser PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/run-as-user)
