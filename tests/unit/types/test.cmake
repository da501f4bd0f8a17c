# The numeric tests compare with Python's decimal module through a script.
target_compile_definitions(unit_types PRIVATE
    ZQ_PYTHON="${Python3_EXECUTABLE}"
    ZQ_NUMERIC_ORACLE="${CMAKE_CURRENT_SOURCE_DIR}/unit/types/numeric_oracle.py")
