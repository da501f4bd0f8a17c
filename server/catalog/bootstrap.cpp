/* Bootstrap mode; not built yet. */
#include "server/process/modes.h"

int BootstrapMain(int argc, char *argv[])
{
    (void)argc;
    (void)argv;
    return mode_not_available("bootstrap mode");
}
