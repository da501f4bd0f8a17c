# The generator's own tests run it on small fixtures; the script test reads
# the catalog-loading script of this build.
target_compile_definitions(unit_catalog PRIVATE
    ZQ_PYTHON="${Python3_EXECUTABLE}"
    ZQ_CATALOG_GEN="${CMAKE_SOURCE_DIR}/scripts/gen/catalog_gen.py"
    ZQ_BKI_FILE="${CMAKE_BINARY_DIR}/zequanto.bki")
