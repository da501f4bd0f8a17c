# The configuration file scanner (flex), compiled as C++ so that errors
# raised inside it unwind through the generated code; and the sample
# configuration file, installed with the shared data.
set(ZQ_GUC_SCANNER ${CMAKE_BINARY_DIR}/server/foundation/guc_file.cpp)
add_custom_command(
  OUTPUT ${ZQ_GUC_SCANNER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/server/foundation
  COMMAND ${FLEX_EXECUTABLE} -o ${ZQ_GUC_SCANNER} ${CMAKE_CURRENT_LIST_DIR}/guc_file.l
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/guc_file.l
  COMMENT "Generating the configuration file scanner"
  VERBATIM)
list(APPEND ZQSERVER_GENERATED ${ZQ_GUC_SCANNER})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zequantodb.conf.sample DESTINATION ${ZQ_SHAREDIR})
