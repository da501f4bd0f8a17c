# Built-in catalog data: server/catalog/data/*.dat -> catalog-loading script,
# descriptions file, fmgr_builtins, OID header, catalog structs and
# compiled-in descriptors, type rows, operator and operator class rows and
# the catalog cache table (scripts/gen/catalog_gen.py).
file(GLOB ZQ_CATALOG_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/catalog/data/*.dat)
set(ZQ_CATALOG_OUTPUTS
    ${CMAKE_BINARY_DIR}/zequanto.bki
    ${CMAKE_BINARY_DIR}/zequanto.description
    ${CMAKE_BINARY_DIR}/server/foundation/fmgrprotos.h
    ${CMAKE_BINARY_DIR}/server/foundation/fmgrtab.cpp
    ${CMAKE_BINARY_DIR}/server/catalog/catalog_oids.h
    ${CMAKE_BINARY_DIR}/server/catalog/catalog_structs.h
    ${CMAKE_BINARY_DIR}/server/catalog/catalog_schema.cpp
    ${CMAKE_BINARY_DIR}/server/catalog/catalog_typetab.cpp
    ${CMAKE_BINARY_DIR}/server/catalog/catalog_optab.cpp
    ${CMAKE_BINARY_DIR}/server/catalog/syscache_ids.h
    ${CMAKE_BINARY_DIR}/server/catalog/syscache_info.cpp)
add_custom_command(
    OUTPUT ${ZQ_CATALOG_OUTPUTS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py
            --data ${CMAKE_SOURCE_DIR}/server/catalog/data --out ${CMAKE_BINARY_DIR}
            --version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py ${ZQ_CATALOG_DATA}
    COMMENT "Generating the built-in catalog data"
    VERBATIM)
# Every internal function's C name must be written out under server/ (at its
# definition or as a macro argument); checked again whenever a source changes.
file(GLOB_RECURSE ZQ_SERVER_CODE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/*.cpp
     ${CMAKE_SOURCE_DIR}/server/*.h)
set(ZQ_INTERNAL_NAMES_STAMP ${CMAKE_BINARY_DIR}/server/catalog/internal_names.stamp)
add_custom_command(
    OUTPUT ${ZQ_INTERNAL_NAMES_STAMP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py --check-only
            --data ${CMAKE_SOURCE_DIR}/server/catalog/data --out ${CMAKE_BINARY_DIR}
            --sources ${CMAKE_SOURCE_DIR}/server
    COMMAND ${CMAKE_COMMAND} -E touch ${ZQ_INTERNAL_NAMES_STAMP}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py ${ZQ_CATALOG_DATA} ${ZQ_SERVER_CODE}
    COMMENT "Checking that every internal function is named in the sources"
    VERBATIM)
add_custom_target(zq_catalog_gen ALL DEPENDS ${ZQ_CATALOG_OUTPUTS} ${ZQ_INTERNAL_NAMES_STAMP})
list(APPEND ZQSERVER_GENERATED ${ZQ_CATALOG_OUTPUTS})
install(FILES ${CMAKE_BINARY_DIR}/zequanto.bki ${CMAKE_BINARY_DIR}/zequanto.description
        DESTINATION ${ZQ_SHAREDIR})
