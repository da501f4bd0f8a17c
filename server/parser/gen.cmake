# The SQL scanner and grammar, and the keyword table they share with the
# clients (compiled into zqport).
#
#   keywords.txt --keywords.py--> port/kwlist_d.h  (sorted table, in zqport)
#                \--keywords.py--> parser/gram.y    (gram.y with the keyword
#                                                   tokens and category rules)
#   gram.y --bison--> gram.cpp, gram.hpp      (must have no conflicts: %expect 0)
#   scan.l --flex---> scan.cpp                (must never back up: checked here)
set(ZQ_PARSER_SRC ${CMAKE_CURRENT_SOURCE_DIR}/parser)
set(ZQ_PARSER_OUT ${CMAKE_CURRENT_BINARY_DIR}/parser)
set(ZQ_KEYWORDS ${ZQ_PARSER_SRC}/keywords.txt)
set(ZQ_KEYWORDS_GEN ${CMAKE_SOURCE_DIR}/scripts/gen/keywords.py)
file(MAKE_DIRECTORY ${ZQ_PARSER_OUT} ${CMAKE_BINARY_DIR}/port)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/port/kwlist_d.h
  COMMAND ${Python3_EXECUTABLE} ${ZQ_KEYWORDS_GEN} table ${ZQ_KEYWORDS}
          ${CMAKE_BINARY_DIR}/port/kwlist_d.h
  DEPENDS ${ZQ_KEYWORDS} ${ZQ_KEYWORDS_GEN}
  COMMENT "Generating the keyword table"
  VERBATIM)
add_custom_target(zq_keyword_table DEPENDS ${CMAKE_BINARY_DIR}/port/kwlist_d.h)
add_dependencies(zqport zq_keyword_table)

add_custom_command(
  OUTPUT ${ZQ_PARSER_OUT}/gram.y
  COMMAND ${Python3_EXECUTABLE} ${ZQ_KEYWORDS_GEN} grammar ${ZQ_KEYWORDS}
          ${ZQ_PARSER_SRC}/gram.y ${ZQ_PARSER_OUT}/gram.y
  DEPENDS ${ZQ_KEYWORDS} ${ZQ_KEYWORDS_GEN} ${ZQ_PARSER_SRC}/gram.y
  COMMENT "Adding the keyword tokens to the grammar"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZQ_PARSER_OUT}/gram.cpp ${ZQ_PARSER_OUT}/gram.hpp
  COMMAND ${BISON_EXECUTABLE} -Wall -Werror -d -o ${ZQ_PARSER_OUT}/gram.cpp ${ZQ_PARSER_OUT}/gram.y
  DEPENDS ${ZQ_PARSER_OUT}/gram.y
  COMMENT "Generating the SQL grammar"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZQ_PARSER_OUT}/scan.cpp
  COMMAND ${FLEX_EXECUTABLE} -b -CF -o ${ZQ_PARSER_OUT}/scan.cpp ${ZQ_PARSER_SRC}/scan.l
  COMMAND ${Python3_EXECUTABLE} -c
          "import sys; t = open('lex.backup').read(); sys.exit(0 if t.startswith('No backing up.') else 'scan.l: the scanner backs up, see ${ZQ_PARSER_OUT}/lex.backup')"
  WORKING_DIRECTORY ${ZQ_PARSER_OUT}
  DEPENDS ${ZQ_PARSER_SRC}/scan.l
  COMMENT "Generating the SQL scanner"
  VERBATIM)

list(APPEND ZQSERVER_GENERATED ${ZQ_PARSER_OUT}/gram.cpp ${ZQ_PARSER_OUT}/gram.hpp
     ${ZQ_PARSER_OUT}/scan.cpp)
