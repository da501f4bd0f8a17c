# The table of every copyable or comparable node kind, with a filler for all
# its fields, generated from the node catalogue like the node functions.
set(ZQ_NODE_CASES ${CMAKE_CURRENT_BINARY_DIR}/unit/nodes/node_cases_gen.cpp)
add_custom_command(
    OUTPUT ${ZQ_NODE_CASES}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen/nodes.py
            ${CMAKE_SOURCE_DIR}/server/nodes/nodes.def --tests ${ZQ_NODE_CASES}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen/nodes.py ${CMAKE_SOURCE_DIR}/server/nodes/nodes.def
    COMMENT "Generating the node test table"
    VERBATIM)
target_sources(unit_nodes PRIVATE ${ZQ_NODE_CASES})

# The generator itself is run on small catalogues of the tests' own.
target_compile_definitions(unit_nodes PRIVATE
    ZQ_PYTHON="${Python3_EXECUTABLE}"
    ZQ_NODES_GEN="${CMAKE_SOURCE_DIR}/scripts/gen/nodes.py")
