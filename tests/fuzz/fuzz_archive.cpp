/*
 * Archives as zq_import reads them: the input is an archive file in any
 * format (sniffed from its first bytes), listed and printed as a script.
 * A damaged archive must end in the archive layer's own failure (a message
 * and status 1, which the harness turns into an exception and forgets),
 * never in a crash, a sanitizer report, a hang or memory the input does
 * not justify.  Each archive is freed afterwards, whatever state the
 * failure left it in.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "clients/dump/archive_internal.h"

namespace
{

struct ArchiveFailed {
};

[[noreturn]] void failed(int)
{
    throw ArchiveFailed{};
}

char archive_path[] = "/tmp/zq_fuzz_archive_XXXXXX";

void remove_archive()
{
    unlink(archive_path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    progname = "fuzz_archive";
    archive_exit_hook = failed;
    int fd = mkstemp(archive_path);
    if (fd < 0) {
        perror(archive_path);
        abort();
    }
    close(fd);
    atexit(remove_archive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(archive_path, "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        perror(archive_path);
        abort();
    }
    RestoreOptions *ropt = NewRestoreOptions();
    ropt->outputFile = const_cast<char *>("/dev/null");
    try {
        Archive *archive = OpenArchive(archive_path, archUnknown);
        PrintTOCSummary(archive, ropt);
        RestoreArchive(archive, ropt);
        CloseArchive(archive);
    } catch (const ArchiveFailed &) {
    }
    FreeArchive(archive_last_handle);
    free(ropt);
    return 0;
}
