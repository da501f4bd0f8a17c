/*
 * The one setting the configuration registry points at whose variable has
 * no module of its own yet: the text of TimeZone (its hooks are the time zone
 * code's, server/foundation/tz).  Every other module's settings are declared
 * in its own header and defined in its own folder.
 */
#ifndef ZQ_FOUNDATION_GUC_PENDING_H
#define ZQ_FOUNDATION_GUC_PENDING_H

#include "server/foundation/guc.h"

/* ---- time zones (time zone work) ---- */
extern char *timezone_string;

#endif
