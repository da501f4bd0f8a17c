/*
 * Fixture of the tape, sort and store tests: a temporary data directory with
 * the virtual file layer set up, so temporary files can be made; at the end
 * of each test the transaction's temporary files are dropped and the test
 * fails if one was left open.
 */
#ifndef ZQ_TESTS_UNIT_SORT_SORT_TEST_UTIL_H
#define ZQ_TESTS_UNIT_SORT_SORT_TEST_UTIL_H

#include <dirent.h>

#include "server/storage/file/fd.h"
#include "tests/support/ipc_fixture.h"

class SortFilesTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        InitFileAccessOnce();
    }
    void TearDown() override
    {
        EXPECT_EQ(TemporaryFileCount(), 0) << "every temporary file is closed by its owner";
        AtEOXact_Files();
        ZqIpcTest::TearDown();
    }

    /* Temporary files present in the database directory. */
    static int TemporaryFileCount()
    {
        DIR *d = opendir("base/1/" ZQ_TEMP_FILES_DIR);
        if (d == nullptr)
            return 0;
        int n = 0;
        while (struct dirent *de = readdir(d))
            n += de->d_name[0] != '.';
        closedir(d);
        return n;
    }
};

#endif
