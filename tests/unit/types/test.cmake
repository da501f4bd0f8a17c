# The date/time and numeric tests compare with Python's datetime, zoneinfo
# and decimal: the build runs each oracle script once and the tests read its
# answers.
set(ZQ_DATETIME_ORACLE_DATA ${CMAKE_CURRENT_BINARY_DIR}/datetime_oracle.tsv)
add_custom_command(OUTPUT ${ZQ_DATETIME_ORACLE_DATA}
  COMMAND ${Python3_EXECUTABLE} ${area_dir}/datetime_oracle.py ${ZQ_DATETIME_ORACLE_DATA}
  DEPENDS ${area_dir}/datetime_oracle.py
  COMMENT "Generating the date/time reference answers")
add_custom_target(datetime_oracle_data DEPENDS ${ZQ_DATETIME_ORACLE_DATA})
add_dependencies(unit_${area} datetime_oracle_data)

set(ZQ_NUMERIC_ORACLE_DATA ${CMAKE_CURRENT_BINARY_DIR}/numeric_oracle.tsv)
add_custom_command(OUTPUT ${ZQ_NUMERIC_ORACLE_DATA}
  COMMAND ${Python3_EXECUTABLE} ${area_dir}/numeric_oracle.py ${ZQ_NUMERIC_ORACLE_DATA}
  DEPENDS ${area_dir}/numeric_oracle.py
  COMMENT "Generating the numeric reference answers")
add_custom_target(numeric_oracle_data DEPENDS ${ZQ_NUMERIC_ORACLE_DATA})
add_dependencies(unit_${area} numeric_oracle_data)

target_compile_definitions(unit_${area} PRIVATE
  ZQ_DATETIME_ORACLE_DATA="${ZQ_DATETIME_ORACLE_DATA}"
  ZQ_NUMERIC_ORACLE_DATA="${ZQ_NUMERIC_ORACLE_DATA}")
