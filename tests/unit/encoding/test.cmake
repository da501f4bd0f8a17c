# The conversion tests load the modules from the build tree's $libdir and
# read the generated set-up file that declares every conversion.
get_property(ZQ_CONVERSION_MODULES GLOBAL PROPERTY ZQ_CONVERSION_MODULES)
target_compile_definitions(unit_encoding PRIVATE
  ZQ_TEST_LIBDIR="${CMAKE_BINARY_DIR}/lib/zequantodb"
  ZQ_TEST_CONVERSION_SQL="${CMAKE_BINARY_DIR}/conversion_create.sql"
  ZQ_TEST_CHARMAPS="${CMAKE_CURRENT_BINARY_DIR}/unit/encoding/charmaps.txt")
add_dependencies(unit_encoding ${ZQ_CONVERSION_MODULES})

# What Python's codecs say every mapped character becomes, asked at build
# time by a script of its own (not the map generator).
set(ZQ_CHARMAPS ${CMAKE_CURRENT_BINARY_DIR}/unit/encoding/charmaps.txt)
add_custom_command(
  OUTPUT ${ZQ_CHARMAPS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/unit/encoding
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/unit/encoding/python_charmaps.py
          ${ZQ_CHARMAPS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/encoding/python_charmaps.py
  COMMENT "Asking Python what every mapped character becomes"
  VERBATIM)
add_custom_target(zq_test_charmaps DEPENDS ${ZQ_CHARMAPS})
add_dependencies(unit_encoding zq_test_charmaps)
