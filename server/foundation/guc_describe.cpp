/* The configuration table printer (--describe-config); not built yet. */
#include "server/process/modes.h"

int GucInfoMain()
{
    return mode_not_available("--describe-config");
}
