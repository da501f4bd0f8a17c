# The date/time, numeric and number formatting tests compare with Python's
# datetime, zoneinfo and decimal: the build runs each oracle script
# <name>_oracle.py once into <name>_oracle.tsv, and the tests read its answers
# from the file named by ZQ_<NAME>_ORACLE_DATA.
foreach(oracle datetime numeric formatting)
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${oracle}_oracle.tsv)
  add_custom_command(OUTPUT ${data}
    COMMAND ${Python3_EXECUTABLE} ${area_dir}/${oracle}_oracle.py ${data}
    DEPENDS ${area_dir}/${oracle}_oracle.py
    COMMENT "Generating the ${oracle} reference answers")
  add_custom_target(${oracle}_oracle_data DEPENDS ${data})
  add_dependencies(unit_${area} ${oracle}_oracle_data)
  string(TOUPPER ${oracle} name)
  target_compile_definitions(unit_${area} PRIVATE ZQ_${name}_ORACLE_DATA="${data}")
endforeach()
