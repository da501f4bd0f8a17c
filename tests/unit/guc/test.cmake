# The configuration tests read the sample configuration file from the source tree.
target_compile_definitions(unit_${area} PRIVATE
  ZQ_CONF_SAMPLE="${CMAKE_SOURCE_DIR}/server/foundation/zequantodb.conf.sample")
