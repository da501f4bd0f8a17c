/*
 * \pset: changing one print option of the table printer, with the message
 * that reports the new setting.  Toggles ignore their value.
 */
#include <cstdlib>
#include <cstring>

#include "clients/zqsh/command.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"
#include "port/zq_strcasecmp.h"

namespace
{

/* The formats a value may name, in the order their prefixes are tried. */
constexpr PrintFormat settable_formats[] = {PRINT_UNALIGNED, PRINT_ALIGNED, PRINT_HTML, PRINT_LATEX,
                                            PRINT_TROFF_MS};

// Matches by prefix, ignoring case, and takes the first hit in table order: "a" gives aligned,
// "troff" gives troff-ms, and an empty value compares zero characters and so gives unaligned. A
// null value keeps the current format and still succeeds, which lets do_pset report it. On an
// unknown name the format is left as it was.
bool set_format(const char *value, PrintTableOptions *topt)
{
    if (value != nullptr) {
        size_t vallen = strlen(value);
        bool found = false;
        for (PrintFormat f : settable_formats) {
            if (zq_strncasecmp(_align2string(f), value, vallen) == 0) {
                topt->format = f;
                found = true;
                break;
            }
        }
        if (!found) {
            zqsh_error("\\pset: allowed formats are unaligned, aligned, html, latex, troff-ms\n");
            return false;
        }
    }
    return true;
}

/* Replaces an owned option string (null clears it). */
void replace_string(char **field, const char *value)
{
    // The old string is freed before the new one is copied, so value must not point into the
    // string held by *field. The field owns its heap copy from here on.
    free(*field);
    *field = value != nullptr ? zq_strdup(value) : nullptr;
}

void print_pager_state(unsigned short pager)
{
    // Only 1 and 2 have a meaning of their own; 0 and any other number read as off.
    if (pager == 1)
        puts("Pager is used for long output.");
    else if (pager == 2)
        puts("Pager is always used.");
    else
        puts("Pager usage is off.");
}

} // namespace

const char *_align2string(PrintFormat in)
{
    // The switch has no default label; a number outside the enum falls through to the final
    // return, so callers get a printable string in that case too.
    switch (in) {
    case PRINT_NOTHING:
        return "nothing";
    case PRINT_UNALIGNED:
        return "unaligned";
    case PRINT_ALIGNED:
        return "aligned";
    case PRINT_HTML:
        return "html";
    case PRINT_LATEX:
        return "latex";
    case PRINT_TROFF_MS:
        return "troff-ms";
    }
    return "unknown";
}

// Picks the option by an exact, case-sensitive comparison, changes it in popt or its table
// options, and then prints the state now in force unless quiet is set. For format, border, null,
// fieldsep and recordsep a null value changes nothing and only shows the setting. Returns false
// for an unknown option or format, with the error already printed.
bool do_pset(const char *param, const char *value, PrintQueryOptions *popt, bool quiet)
{
    PrintTableOptions *topt = &popt->table_opts;

    if (strcmp(param, "format") == 0) {
        if (!set_format(value, topt))
            return false;
        if (!quiet)
            printf("Output format is %s.\n", _align2string(topt->format));
    } else if (strcmp(param, "border") == 0) {
        // atoi reads leading digits, so "2" gives 2 and text without a number gives 0.
        if (value != nullptr)
            topt->border = (unsigned short)atoi(value);
        if (!quiet)
            printf("Border style is %d.\n", topt->border);
    } else if (strcmp(param, "x") == 0 || strcmp(param, "expanded") == 0 ||
               strcmp(param, "vertical") == 0) {
        topt->expanded = !topt->expanded;
        if (!quiet)
            puts(topt->expanded ? "Expanded display is on." : "Expanded display is off.");
    } else if (strcmp(param, "numericlocale") == 0) {
        topt->numeric_locale = !topt->numeric_locale;
        if (!quiet)
            puts(topt->numeric_locale ? "Showing locale-adjusted numeric output."
                                      : "Locale-adjusted numeric output is off.");
    } else if (strcmp(param, "null") == 0) {
        // Null means "show the setting" here, so it must not reach replace_string, which would
        // clear the string.
        if (value != nullptr)
            replace_string(&popt->null_print, value);
        if (!quiet)
            printf("Null display is \"%s\".\n",
                   popt->null_print != nullptr ? popt->null_print : "");
    } else if (strcmp(param, "fieldsep") == 0) {
        if (value != nullptr)
            replace_string(&topt->field_sep, value);
        if (!quiet)
            printf("Field separator is \"%s\".\n", topt->field_sep);
    } else if (strcmp(param, "recordsep") == 0) {
        if (value != nullptr)
            replace_string(&topt->record_sep, value);
        if (!quiet) {
            // A lone newline is named in words, since printing it raw would break the message
            // across two lines.
            if (strcmp(topt->record_sep, "\n") == 0)
                puts("Record separator is <newline>.");
            else
                printf("Record separator is \"%s\".\n", topt->record_sep);
        }
    } else if (strcmp(param, "t") == 0 || strcmp(param, "tuples_only") == 0) {
        topt->tuples_only = !topt->tuples_only;
        if (!quiet)
            puts(topt->tuples_only ? "Showing only tuples." : "Tuples only is off.");
    } else if (strcmp(param, "title") == 0) {
        // Unlike the separators, a title has an unset state: calling this without a value clears
        // it. The table attributes below work the same way.
        replace_string(&popt->title, value);
        if (!quiet) {
            if (popt->title != nullptr)
                printf("Title is \"%s\".\n", popt->title);
            else
                printf("Title is unset.\n");
        }
    } else if (strcmp(param, "T") == 0 || strcmp(param, "tableattr") == 0) {
        replace_string(&topt->table_attr, value);
        if (!quiet) {
            if (topt->table_attr != nullptr)
                printf("Table attribute is \"%s\".\n", topt->table_attr);
            else
                printf("Table attributes unset.\n");
        }
    } else if (strcmp(param, "pager") == 0) {
        // The one toggle that looks at its value: "always" in any case sets 2. Anything else
        // switches between off and on: 1 becomes 0, while 0 and 2 both become 1.
        if (value != nullptr && zq_strcasecmp(value, "always") == 0)
            topt->pager = 2;
        else if (topt->pager == 1)
            topt->pager = 0;
        else
            topt->pager = 1;
        if (!quiet)
            print_pager_state(topt->pager);
    } else if (strcmp(param, "footer") == 0) {
        popt->default_footer = !popt->default_footer;
        if (!quiet)
            puts(popt->default_footer ? "Default footer is on." : "Default footer is off.");
    } else {
        zqsh_error("\\pset: unknown option: %s\n", param);
        return false;
    }
    return true;
}
