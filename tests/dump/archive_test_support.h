/*
 * Shared pieces of the archive layer's tests: a synthetic dump (entries of
 * the usual kinds, table data and large objects written by data dumpers),
 * archives of it in every format, and running archive code in a child
 * process, since the layer ends the program on every failure.
 */
#ifndef ZQ_TESTS_DUMP_ARCHIVE_TEST_SUPPORT_H
#define ZQ_TESTS_DUMP_ARCHIVE_TEST_SUPPORT_H

#include <functional>
#include <string>

#include "clients/dump/archive_internal.h"
#include "tests/clients/client_test_support.h"

/* Adds the synthetic dump's entries to an archive being written. */
void addSyntheticEntries(Archive *archive);

/* The table data the synthetic dump's TABLE DATA dumper writes, and the
 * pieces it writes it in (one WriteData call each, an empty one among
 * them). */
const std::vector<std::string> &syntheticDataPieces();

/* Writes the synthetic dump as an archive file; with extra, the handle
 * is adjusted before entries are added (e.g. its integer size). */
void writeSyntheticArchive(const std::string &path, ArchiveFormat format, int compression,
                           const std::function<void(ArchiveHandle *)> &extra = {});

/* The archive's bytes as written to a pipe (standard output of a child). */
std::string writeSyntheticArchiveToPipe(ArchiveFormat format, int compression);

/* The script a restore of the archive prints (in a child; the format is
 * sniffed unless given); the result's status and stderr tell failures. */
ChildResult restoreToScript(const std::string &path,
                            const std::function<void(RestoreOptions *)> &options = {},
                            ArchiveFormat format = archUnknown);

/* The same, reading the archive's bytes from a pipe on standard input. */
ChildResult restoreFromPipe(const std::string &bytes,
                            const std::function<void(RestoreOptions *)> &options = {});

/* The plain script of the synthetic dump (the null format). */
std::string syntheticPlainScript(const std::function<void(RestoreOptions *)> &options = {});

/* The plain script of the entries that `entries` adds. */
std::string plainScriptOf(const std::function<void(Archive *)> &entries,
                          const std::function<void(RestoreOptions *)> &options = {});

/* Like runInChild, with standard input a pipe fed with `input` and the
 * child killed by an alarm after 20 seconds (a loop shows as a signal). */
ChildResult runWithPipeInput(const std::function<int()> &fn, const std::string &input);

std::string readBinary(const std::string &path);
void writeBinary(const std::string &path, const std::string &bytes);

/* An archive integer as written with integer size 4. */
std::string archiveInt(int value);

/* A test that runs in a temporary current directory of its own (the files
 * format writes its data files there). */
class ArchiveTest : public ClientTest
{
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;

  private:
    std::string oldCwd;
};

#endif
