# Node structs and generic node functions, generated from nodes.def.
set(ZQ_NODES_GEN_DIR ${CMAKE_BINARY_DIR}/server/nodes)
set(ZQ_NODES_GEN_OUTPUTS
    ${ZQ_NODES_GEN_DIR}/nodetags.h
    ${ZQ_NODES_GEN_DIR}/nodestructs.h
    ${ZQ_NODES_GEN_DIR}/nodehooks.h
    ${ZQ_NODES_GEN_DIR}/copyfuncs.cpp
    ${ZQ_NODES_GEN_DIR}/equalfuncs.cpp
    ${ZQ_NODES_GEN_DIR}/outfuncs.cpp
    ${ZQ_NODES_GEN_DIR}/readfuncs.cpp)
add_custom_command(
    OUTPUT ${ZQ_NODES_GEN_OUTPUTS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen/nodes.py
            ${CMAKE_CURRENT_SOURCE_DIR}/nodes/nodes.def ${ZQ_NODES_GEN_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen/nodes.py ${CMAKE_CURRENT_SOURCE_DIR}/nodes/nodes.def
    COMMENT "Generating node structs and node functions"
    VERBATIM)
add_custom_target(zq_nodes_gen DEPENDS ${ZQ_NODES_GEN_OUTPUTS})
list(APPEND ZQSERVER_GENERATED ${ZQ_NODES_GEN_OUTPUTS})
