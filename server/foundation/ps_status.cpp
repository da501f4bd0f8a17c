#include "server/foundation/ps_status.h"

/* The title is not rewritten on this platform yet: the vector is kept. */
char **save_ps_display_args(int argc, char **argv)
{
    (void)argc;
    return argv;
}
