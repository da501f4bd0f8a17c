# Where the statement corpus lives (the tests do not depend on the working
# directory).
target_compile_definitions(unit_parser PRIVATE
    ZQ_STMT_CORPUS="${CMAKE_CURRENT_LIST_DIR}/statements_corpus.sql")
