# The scanner and grammar of the catalog-loading language.
#   bootparse.y --bison--> bootparse.cpp, bootparse.hpp  (no conflicts: %expect 0)
#   bootscanner.l --flex--> bootscanner.cpp
set(ZQ_BOOT_SRC ${CMAKE_CURRENT_SOURCE_DIR}/bootstrap)
set(ZQ_BOOT_OUT ${CMAKE_CURRENT_BINARY_DIR}/bootstrap)
file(MAKE_DIRECTORY ${ZQ_BOOT_OUT})

add_custom_command(
  OUTPUT ${ZQ_BOOT_OUT}/bootparse.cpp ${ZQ_BOOT_OUT}/bootparse.hpp
  COMMAND ${BISON_EXECUTABLE} -Wall -Werror -d -o ${ZQ_BOOT_OUT}/bootparse.cpp
          ${ZQ_BOOT_SRC}/bootparse.y
  DEPENDS ${ZQ_BOOT_SRC}/bootparse.y
  COMMENT "Generating the catalog-loading grammar"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZQ_BOOT_OUT}/bootscanner.cpp
  COMMAND ${FLEX_EXECUTABLE} -o ${ZQ_BOOT_OUT}/bootscanner.cpp ${ZQ_BOOT_SRC}/bootscanner.l
  DEPENDS ${ZQ_BOOT_SRC}/bootscanner.l ${ZQ_BOOT_OUT}/bootparse.hpp
  COMMENT "Generating the catalog-loading scanner"
  VERBATIM)

list(APPEND ZQSERVER_GENERATED ${ZQ_BOOT_OUT}/bootparse.cpp ${ZQ_BOOT_OUT}/bootparse.hpp
     ${ZQ_BOOT_OUT}/bootscanner.cpp)
