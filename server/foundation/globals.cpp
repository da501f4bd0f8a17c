/* Process-wide globals that belong to no single module. */
#include "server/process/modes.h"

const char *progname = "zequanto";
