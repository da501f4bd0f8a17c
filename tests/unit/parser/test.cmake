# Where the parser's SQL block files live (the tests do not depend on the
# working directory).
target_compile_definitions(unit_parser PRIVATE
    ZQ_PARSER_CASES="${CMAKE_CURRENT_LIST_DIR}/cases")
