/*
 * getopt_long for the client programs: short options and long options
 * ("--name" or "--name=value").  Scanning stops at the first operand (no
 * reordering) and at "--"; long names must be given in full.  It uses the
 * C library's optind, optarg, opterr and optopt; setting optreset restarts
 * a scan.  The function is zq_getopt_long and the name getopt_long is
 * defined to it, so it never replaces the C library's own symbol.
 */
#ifndef ZQ_CLIENTS_GETOPT_LONG_H
#define ZQ_CLIENTS_GETOPT_LONG_H

#include <getopt.h>

extern "C" {

/* Set by a caller to restart scanning (for example with another vector). */
extern int optreset;

/* The option character, 0 for a long option that sets a flag, -1 at the
 * end of the options, '?' for an unknown option or missing argument
 * (':' for the latter when optstring begins with ':'). */
int zq_getopt_long(int argc, char *const argv[], const char *optstring,
                   const struct option *longopts, int *longindex);
}

#define getopt_long zq_getopt_long

#endif
