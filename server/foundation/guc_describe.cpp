/*
 * The configuration table printer (zequanto --describe-config): one line per
 * variable meant for the configuration file, with tab-separated fields
 *
 *     name, context, group, type, default, minimum, maximum,
 *     short description, long description
 *
 * Only the registry is built; the defaults are the built-in ones, so string
 * variables show their built-in text and no hook runs.
 */
#include <cstdio>

#include "server/foundation/guc.h"
#include "server/foundation/guc_tables.h"
#include "server/process/modes.h"

int GucInfoMain()
{
    build_guc_variables();
    GucVariable **vars = get_guc_variables();
    int count = GetNumConfigOptions();

    for (int i = 0; i < count; i++) {
        GucVariable *gconf = vars[i];
        if (gconf->flags & (GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE))
            continue;

        printf("%s\t%s\t%s\t", gconf->name, GucContext_Names[gconf->context],
               config_group_names[gconf->group]);
        switch (gconf->vartype) {
        case GUCT_BOOL: {
            auto *conf = reinterpret_cast<GucBoolVariable *>(gconf);
            printf("BOOLEAN\t%s\t\t\t", conf->reset_val ? "TRUE" : "FALSE");
            break;
        }
        case GUCT_INT: {
            auto *conf = reinterpret_cast<GucIntVariable *>(gconf);
            printf("INTEGER\t%d\t%d\t%d\t", conf->reset_val, conf->min, conf->max);
            break;
        }
        case GUCT_REAL: {
            auto *conf = reinterpret_cast<GucRealVariable *>(gconf);
            printf("REAL\t%g\t%g\t%g\t", conf->reset_val, conf->min, conf->max);
            break;
        }
        case GUCT_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            printf("STRING\t%s\t\t\t", conf->boot_val ? conf->boot_val : "");
            break;
        }
        default:
            fprintf(stderr, "internal error: unrecognized run-time parameter type\n");
            break;
        }
        printf("%s\t%s\n", gconf->short_desc ? gconf->short_desc : "",
               gconf->long_desc ? gconf->long_desc : "");
    }
    return 0;
}
