/*
 * zq_import's statement splitter on a script of standard input, into a
 * real database: the text goes through the archive layer in pieces of
 * sizes a seed picks (as a restore hands an archive's text over), so
 * that test_split_agreement.py can compare what the splitter sends with
 * what zqsh sends and what the server reads.
 *
 *     split_script HOST PORT DATABASE USER SEED < script
 *
 * Exit status: 0, or 1 when a statement failed or the splitter refused
 * the text (its message on standard error).
 */
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "clients/dump/archive_internal.h"

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: split_script HOST PORT DATABASE USER SEED < script\n");
        return 2;
    }
    progname = "zq_import";
    std::string script;
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, stdin)) > 0)
        script.append(piece, n);

    Archive *archive = CreateArchive(nullptr, archNull, 0);
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    archive->stopOnError = false;
    AH->restoreOptions = NewRestoreOptions();
    AH->restoreOptions->toDatabase = 1;
    ConnectDatabase(archive, argv[3], argv[1], argv[2], argv[4], false, false);

    std::mt19937 rng((unsigned)strtoul(argv[5], nullptr, 10));
    for (size_t at = 0; at < script.size();) {
        size_t size = 1 + rng() % 17;
        if (size > script.size() - at)
            size = script.size() - at;
        ahwrite(script.data() + at, 1, size, AH);
        at += size;
    }
    WZfinish(AH->connection);
    return archive->errorCount > 0 ? 1 : 0;
}
