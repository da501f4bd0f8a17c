/*
 * The fixture of the terminal's unit tests: the client tests' clean
 * environment (see client_test_support.h) and a settings record with an
 * empty variable space, no connection, no script, and results aligned on
 * standard output.
 */
#ifndef ZQ_TESTS_ZQSH_TEST_H
#define ZQ_TESTS_ZQSH_TEST_H

#include "clients/zqsh/settings.h"
#include "tests/clients/client_test_support.h"

class ZqshTest : public ClientTest
{
  protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        pset.vars = CreateVariableSpace();
        pset.conn = nullptr;
        pset.progname = "zqsh";
        pset.query_out = stdout;
        pset.input_file = nullptr;
        pset.cur_interactive = false;
        pset.print_opts.table_opts.format = PRINT_ALIGNED;
        pset.print_opts.table_opts.border = 1;
        pset.print_opts.default_footer = true;
        pset.timing = false;
    }
};

#endif
