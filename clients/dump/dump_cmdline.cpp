/*
 * Command-line pieces the three dump programs share (dump_cmdline.h).
 */
#include "clients/dump/dump_cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void hintAndExit(const char *progname)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

void refuseSurplusArgument(const char *progname, const char *first)
{
    fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname, first);
    hintAndExit(progname);
}

void setXWord(const char *progname, const char *word, std::initializer_list<XWord> known)
{
    // Matching is exact and case-sensitive. The first entry that matches sets its flag and
    // returns, so control gets past the loop only for an unknown word, and hintAndExit then ends
    // the program.
    for (const XWord &x : known)
        if (strcmp(word, x.word) == 0) {
            *x.flag = 1;
            return;
        }
    fprintf(stderr, "%s: invalid -X option -- %s\n", progname, word);
    hintAndExit(progname);
}
