# The conversion tests load the modules from the build tree's $libdir.
target_compile_definitions(unit_encoding PRIVATE ZQ_TEST_LIBDIR="${CMAKE_BINARY_DIR}/lib/zequantodb")
add_dependencies(unit_encoding utf8_and_latin1 utf8_and_euc_jp ascii_and_mic latin_and_mic
                 euc_jp_and_mic euc_cn_and_mic euc_kr_and_mic euc_tw_and_mic cyrillic_and_mic
                 euc_jp_and_sjis utf8_and_mule_internal)
