/*
 * The configuration file reader: the input is a whole zequantodb.conf, read
 * as at a reload (errors are only logged, valid settings applied).
 */
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/guc.h"
#include "tests/fuzz/fuzz_support.h"

static char conf_path[] = "/tmp/zq_fuzz_conf_XXXXXX";

static void remove_conf(void)
{
    unlink(conf_path);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_init();
    int fd = mkstemp(conf_path);
    if (fd < 0)
        fuzz_fail("mkstemp", conf_path);
    close(fd);
    atexit(remove_conf);
    SetConfigOption("config_file", conf_path, GUC_ZEQUHUB, GUC_S_OVERRIDE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(conf_path, "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        fuzz_fail("cannot write", conf_path);
    fuzz_run([] { ProcessConfigFile(GUC_SIGHUP); });
    fuzz_after_input();
    return 0;
}
