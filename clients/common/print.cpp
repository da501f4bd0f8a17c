/*
 * The table printer (see print.h).  Every format has a normal layout (one
 * line per row) and an expanded one (one block per record).  Widths are
 * screen columns (zq_wcswidth), computed once per header and cell; with
 * the numeric locale on, right-aligned cells are printed with thousands
 * separators and the locale's decimal point, and their widths include the
 * added characters.
 *
 * Invariant relied on throughout: cells hold a whole number of rows, so
 * i % col_count is cell i's column.
 */
#include "clients/common/print.h"

#include <cassert>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "clients/common/mbprint.h"
#include "port/typed_alloc.h"

namespace
{

/* Number formatting, set by setDecimalLocale. */
const char *decimal_point = ".";
// Divisor in all the grouping arithmetic, so it must stay above zero; setDecimalLocale falls back
// to 3 when the locale gives no usable size.
int groupdigits = 3;
// Points at a literal until setDecimalLocale runs and from then on at a heap copy which that
// function owns and replaces, so nothing else may free it.
const char *thousands_sep = ",";

// Ends the process, which is why the allocation helpers below return only non-null pointers and
// their callers do not check.
[[noreturn]] void outOfMemory()
{
    fprintf(stderr, "out of memory\n");
    exit(EXIT_FAILURE);
}

// The zero fill is relied on: the null-terminated arrays in printQuery and the strings built in
// this code take their terminators from it.
void *zq_calloc_or_die(size_t count, size_t size)
{
    // An empty request is raised to one element because calloc may answer it with null, which the
    // test below would take for exhausted memory.
    void *p = calloc(count > 0 ? count : 1, size);
    if (p == nullptr)
        outOfMemory();
    return p;
}

// The copy comes from strdup, so whoever receives it releases it with free.
char *zq_strdup_or_die(const char *s)
{
    char *p = strdup(s);
    if (p == nullptr)
        outOfMemory();
    return p;
}

// Walks to the null terminator on every call, so loops keep the result in a variable. A null list
// counts as empty, which lets callers pass absent footers.
int countEntries(const char *const *list)
{
    int n = 0;
    if (list != nullptr)
        while (list[n] != nullptr)
            n++;
    return n;
}

/* Digits before the decimal point, without a sign. */
int integer_digits(const char *my_str)
{
    // The sign is not a digit: "-1234.5" gives 4, the same as "1234.5".
    if (my_str[0] == '-')
        my_str++;
    // Searches for '.', the point cells carry before formatting, and not for the locale's
    // decimal_point. Without one, the whole remaining length counts.
    const char *frac = strchr(my_str, '.');
    return frac != nullptr ? (int)(frac - my_str) : (int)strlen(my_str);
}

/* Characters the locale formatting adds to a number. */
int additional_numeric_locale_len(const char *my_str)
{
    int int_len = integer_digits(my_str);
    int len = 0;
    // Separators stand between groups, so a number that fills its groups exactly needs one fewer.
    // In groups of three, 7 digits take 7 / 3 = 2 separators and 6 digits take 6 / 3 - 1 = 1.
    if (int_len > 0)
        len += (int_len / groupdigits - (int_len % groupdigits == 0 ? 1 : 0)) *
               (int)strlen(thousands_sep);
    // The '.' already takes one byte of the text, so only the excess of a longer locale point is
    // added; a one-byte point adds nothing.
    if (strchr(my_str, '.') != nullptr)
        len += (int)strlen(decimal_point) - 1;
    return len;
}

/* The number with thousands separators and the locale's decimal point
 * (malloc'd). */
char *format_numeric_locale(const char *my_str)
{
    // The buffer is sized from the same digit count and additions that the loop below writes out.
    // Change the grouping rule here and in additional_numeric_locale_len together, or the copy no
    // longer fits and the measured widths no longer match.
    int int_len = integer_digits(my_str);
    size_t new_len = strlen(my_str) + (size_t)additional_numeric_locale_len(my_str);
    char *new_str = (char *)zq_calloc_or_die(new_len + 1, 1);
    char *out = new_str;
    const char *p = my_str;
    if (*p == '-')
        *out++ = *p++;
    // The leftmost group takes the remainder. For "-1234567.5" in threes, int_len is 7 and the
    // first group has 1 digit, so separators go in before digits 1 and 4 (counting from 0), giving
    // "-1,234,567.5".
    int leading_digits = int_len % groupdigits;
    // An even division means the first group is full. Left at 0, the loop would put a separator
    // ahead of the first digit, as in ",123,456".
    if (leading_digits == 0)
        leading_digits = groupdigits;
    for (int i = 0; i < int_len; i++) {
        if (i >= leading_digits && (i - leading_digits) % groupdigits == 0) {
            strcpy(out, thousands_sep);
            out += strlen(thousands_sep);
        }
        *out++ = *p++;
    }
    // Only the point is swapped; the digits after it are copied as they are and never grouped.
    if (*p == '.') {
        strcpy(out, decimal_point);
        out += strlen(decimal_point);
        p++;
    }
    // Copies the fraction, or just the terminator when p already stands at the end.
    strcpy(out, p);
    return new_str;
}

/* Writes a right-aligned cell's text, locale-formatted when asked. */
void fputsCell(const char *cell, bool numeric, FILE *fout, void (*escape)(const char *, FILE *))
{
    // Escaping comes after formatting, so the locale's separators and point are escaped for the
    // output format as well.
    if (numeric) {
        char *formatted = format_numeric_locale(cell);
        escape(formatted, fout);
        free(formatted);
    } else {
        escape(cell, fout);
    }
}

// Has the signature of the escaping printers, so that fputsCell can write plain text through the
// same pointer.
void plain_print(const char *in, FILE *fout)
{
    fputs(in, fout);
}

// A zero or negative count writes nothing, so callers pass computed padding without testing it.
void fputsSpaces(int n, FILE *fout)
{
    for (; n > 0; n--)
        fputc(' ', fout);
}

/* Screen widths of the headers and cells (with the numeric extra). */
struct Widths {
    int col_count;
    int cell_count;
    // One entry per column; both arrays are heap memory released by freeWidths.
    unsigned *head_w;
    // One entry per cell in row order, so entry i belongs to column i % col_count.
    unsigned *cell_w;
};

// Allocates both arrays, and the caller must hand the result to freeWidths once. Copying a Widths
// copies the pointers and not the arrays.
Widths measure(const char *const *headers, const char *const *cells, const char *opt_align,
               bool opt_numeric_locale, int encoding)
{
    Widths w;
    w.col_count = countEntries(headers);
    w.cell_count = countEntries(cells);
    w.head_w = calloc_array<unsigned>((size_t)w.col_count, zq_calloc_or_die);
    w.cell_w = calloc_array<unsigned>((size_t)w.cell_count, zq_calloc_or_die);
    for (int i = 0; i < w.col_count; i++)
        w.head_w[i] = zq_wcswidth(headers[i], strlen(headers[i]), encoding);
    // Without headers there must be no cells either, a condition printTable asserts, so the modulo
    // below is not reached with a zero col_count.
    for (int i = 0; i < w.cell_count; i++) {
        // The extra must follow the same condition under which the layouts have fputsCell format a
        // cell, right-aligned and numeric locale on; otherwise the padding would not match the
        // text written. "1234567" with one-byte separators in threes measures 7 + 2 = 9.
        unsigned extra = 0;
        if (opt_numeric_locale && opt_align[i % w.col_count] == 'r')
            extra = (unsigned)additional_numeric_locale_len(cells[i]);
        w.cell_w[i] = zq_wcswidth(cells[i], strlen(cells[i]), encoding) + extra;
    }
    return w;
}

// The pointers keep their old values, so the struct must not be used afterwards.
void freeWidths(Widths &w)
{
    free(w.head_w);
    free(w.cell_w);
}

/* ---- unaligned ---- */

void print_unaligned_text(const char *title, const char *const *headers, const char *const *cells,
                          const char *const *footers, const char *opt_align,
                          const char *opt_fieldsep, const char *opt_recordsep, bool opt_tuples_only,
                          bool opt_numeric_locale, FILE *fout)
{
    // A missing separator becomes an empty string because fputs and the %s conversion need a real
    // one.
    if (opt_fieldsep == nullptr)
        opt_fieldsep = "";
    if (opt_recordsep == nullptr)
        opt_recordsep = "";
    int col_count = countEntries(headers);
    // Set when a record has ended but its separator is still owed. The separator is written just
    // before the next record or footer, so none trails after the last one.
    bool need_recordsep = false;

    if (!opt_tuples_only && title != nullptr)
        fprintf(fout, "%s%s", title, opt_recordsep);
    if (!opt_tuples_only) {
        for (int i = 0; i < col_count; i++) {
            if (i != 0)
                fputs(opt_fieldsep, fout);
            fputs(headers[i], fout);
        }
        // The header line counts as a finished record, so the first row or footer puts the
        // separator after it.
        need_recordsep = true;
    }
    for (int i = 0; cells[i] != nullptr; i++) {
        if (need_recordsep) {
            fputs(opt_recordsep, fout);
            need_recordsep = false;
        }
        fputsCell(cells[i], opt_align[i % col_count] == 'r' && opt_numeric_locale, fout,
                  plain_print);
        if ((i + 1) % col_count != 0)
            fputs(opt_fieldsep, fout);
        else
            need_recordsep = true;
    }
    if (!opt_tuples_only && footers != nullptr) {
        for (const char *const *f = footers; *f != nullptr; f++) {
            // Each footer is handled as a record of its own.
            if (need_recordsep) {
                fputs(opt_recordsep, fout);
                need_recordsep = false;
            }
            fputs(*f, fout);
            need_recordsep = true;
        }
    }
    // The final record ends in a newline whatever opt_recordsep is. With tuples only and no cells
    // the flag was never set, and nothing at all is written.
    if (need_recordsep)
        fputc('\n', fout);
}

// Writes header, field separator and value for each cell, with record separators placed before an
// item and not after it. Values go out as they stand, without locale formatting.
void print_unaligned_vertical(const char *title, const char *const *headers,
                              const char *const *cells, const char *const *footers,
                              const char *opt_fieldsep, const char *opt_recordsep,
                              bool opt_tuples_only, FILE *fout)
{
    if (opt_fieldsep == nullptr)
        opt_fieldsep = "";
    if (opt_recordsep == nullptr)
        opt_recordsep = "";
    int col_count = countEntries(headers);
    bool printed_title = !opt_tuples_only && title != nullptr;
    if (printed_title)
        fputs(title, fout);
    for (int i = 0; cells[i] != nullptr; i++) {
        // With two columns and no title, cell 0 gets no separator, cell 1 gets one and cell 2,
        // which starts the next record, gets two. A title makes cell 0 behave like any later
        // record start.
        if (i != 0 || printed_title) {
            fputs(opt_recordsep, fout);
            if (i % col_count == 0)
                fputs(opt_recordsep, fout); /* a blank line between records */
        }
        fputs(headers[i % col_count], fout);
        fputs(opt_fieldsep, fout);
        fputs(cells[i], fout);
    }
    if (!opt_tuples_only && footers != nullptr && footers[0] != nullptr) {
        // This separator and the one at the first turn of the loop together set the footers apart
        // with an empty record.
        fputs(opt_recordsep, fout);
        for (const char *const *f = footers; *f != nullptr; f++) {
            fputs(opt_recordsep, fout);
            fputs(*f, fout);
        }
    }
    fputc('\n', fout);
}

/* ---- aligned ---- */

void print_horizontal_line(int col_count, const unsigned *widths, unsigned short border, FILE *fout)
{
    // The ends and joints line up with the frames print_aligned_text draws around its rows. Widths
    // 2 and 3 give "-- ---" for border 0, "----+-----" for border 1 and "+----+-----+" for border
    // 2.
    if (border == 1)
        fputc('-', fout);
    else if (border == 2)
        fputs("+-", fout);
    for (int i = 0; i < col_count; i++) {
        for (unsigned j = 0; j < widths[i]; j++)
            fputc('-', fout);
        if (i < col_count - 1)
            fputs(border == 0 ? " " : "-+-", fout);
    }
    if (border == 2)
        fputs("-+", fout);
    else if (border == 1)
        fputc('-', fout);
    fputc('\n', fout);
}

void print_aligned_text(const char *title, const char *const *headers, const char *const *cells,
                        const char *const *footers, const char *opt_align, bool opt_tuples_only,
                        bool opt_numeric_locale, unsigned short opt_border, int encoding,
                        FILE *fout)
{
    // Every cell is measured before anything is written, since the last row may still widen a
    // column.
    Widths w = measure(headers, cells, opt_align, opt_numeric_locale, encoding);
    int col_count = w.col_count;
    unsigned *widths = calloc_array<unsigned>((size_t)col_count, zq_calloc_or_die);
    // Starting from the headers applies even with opt_tuples_only, so a column is never narrower
    // than its header, printed or not.
    for (int i = 0; i < col_count; i++)
        widths[i] = w.head_w[i];
    for (int i = 0; i < w.cell_count; i++)
        if (w.cell_w[i] > widths[i % col_count])
            widths[i % col_count] = w.cell_w[i];

    // Counts the fixed characters of a line: one blank between columns for border 0, " | " between
    // columns plus a blank at each end for border 1, and "| " and " |" at the ends for border 2.
    // Two columns of widths 4 and 6 make 11, 15 and 17 in all.
    int total_w = opt_border == 0   ? col_count - 1
                  : opt_border == 1 ? 3 * col_count - 1
                                    : 3 * col_count + 1;
    for (int i = 0; i < col_count; i++)
        total_w += (int)widths[i];

    if (title != nullptr && !opt_tuples_only) {
        // Centres the title over the table: 5 columns over a table of 15 get (15 - 5) / 2 = 5
        // blanks. A title at least as wide as the table starts at the left edge.
        int tw = (int)zq_wcswidth(title, strlen(title), encoding);
        if (tw < total_w)
            fputsSpaces((total_w - tw) / 2, fout);
        fprintf(fout, "%s\n", title);
    }

    if (!opt_tuples_only) {
        if (opt_border == 2)
            print_horizontal_line(col_count, widths, opt_border, fout);
        if (opt_border == 2)
            fputs("| ", fout);
        else if (opt_border == 1)
            fputc(' ', fout);
        for (int i = 0; i < col_count; i++) {
            // Cannot wrap below zero, as widths[i] started from head_w[i] and only grew. An odd
            // remainder goes to the right: a pad of 3 becomes 1 blank before and 2 after.
            unsigned pad = widths[i] - w.head_w[i];
            fputsSpaces((int)(pad / 2), fout);
            fputs(headers[i], fout);
            fputsSpaces((int)((pad + 1) / 2), fout);
            if (i < col_count - 1)
                fputs(opt_border == 0 ? " " : " | ", fout);
        }
        if (opt_border == 2)
            fputs(" |", fout);
        else if (opt_border == 1)
            fputc(' ', fout);
        fputc('\n', fout);
        print_horizontal_line(col_count, widths, opt_border, fout);
    }

    for (int i = 0; i < w.cell_count; i++) {
        int col = i % col_count;
        if (col == 0) {
            if (opt_border == 2)
                fputs("| ", fout);
            else if (opt_border == 1)
                fputc(' ', fout);
        }
        // The column maximum includes this cell, so the difference is never negative.
        // Right-aligned cells take the padding in front, the others behind.
        int pad = (int)(widths[col] - w.cell_w[i]);
        if (opt_align[col] == 'r') {
            fputsSpaces(pad, fout);
            fputsCell(cells[i], opt_numeric_locale, fout, plain_print);
        } else {
            fputs(cells[i], fout);
            /* No trailing blanks after the last column without a frame. */
            if (col != col_count - 1 || opt_border == 2)
                fputsSpaces(pad, fout);
        }
        // The last column closes the line here, which depends on the cells filling whole rows.
        if (col != col_count - 1) {
            fputs(opt_border == 0 ? " " : " | ", fout);
        } else {
            if (opt_border == 2)
                fputs(" |", fout);
            fputc('\n', fout);
        }
    }

    if (opt_border == 2)
        print_horizontal_line(col_count, widths, opt_border, fout);
    if (footers != nullptr && !opt_tuples_only)
        for (const char *const *f = footers; *f != nullptr; f++)
            fprintf(fout, "%s\n", *f);
    // A blank line ends the table in every border style, with tuples only as well.
    fputc('\n', fout);
    free(widths);
    freeWidths(w);
}

void print_aligned_vertical(const char *title, const char *const *headers, const char *const *cells,
                            const char *const *footers, const char *opt_align, bool opt_tuples_only,
                            bool opt_numeric_locale, unsigned short opt_border, int encoding,
                            FILE *fout)
{
    // Returns before measure has allocated anything; neither title nor footers are printed in this
    // case.
    if (cells[0] == nullptr) {
        fputs("(No rows)\n", fout);
        return;
    }
    Widths w = measure(headers, cells, opt_align, opt_numeric_locale, encoding);
    int col_count = w.col_count;
    // All headers share one screen column and all values the other, so each width is a maximum
    // over the whole table and not per field.
    unsigned hwidth = 0, dwidth = 0;
    for (int i = 0; i < col_count; i++)
        if (w.head_w[i] > hwidth)
            hwidth = w.head_w[i];
    for (int i = 0; i < w.cell_count; i++)
        if (w.cell_w[i] > dwidth)
            dwidth = w.cell_w[i];

    if (title != nullptr && !opt_tuples_only)
        fprintf(fout, "%s\n", title);

    /* The divider line between records. */
    char *divider = (char *)zq_calloc_or_die(hwidth + dwidth + 10, 1);
    // The fixed parts take at most 7 bytes ("+-", "-+-" and "-+") and the terminator one more,
    // which the 10 spare bytes of the allocation cover. With border 2, hwidth 4 and dwidth 3 the
    // line is "+------+-----+".
    char fill = opt_border > 0 ? '-' : ' ';
    char *d = divider;
    if (opt_border == 2) {
        strcpy(d, "+-");
        d += 2;
    }
    memset(d, fill, hwidth);
    d += hwidth;
    strcpy(d, opt_border > 0 ? "-+-" : " ");
    d += strlen(d);
    // memset writes no terminator. For borders 0 and 1 nothing follows, so the string ends at the
    // zero bytes left from the allocation.
    memset(d, fill, dwidth);
    d += dwidth;
    if (opt_border == 2)
        strcpy(d, "-+");

    for (int i = 0; i < w.cell_count; i++) {
        int col = i % col_count;
        if (col == 0) {
            if (!opt_tuples_only) {
                char record_str[64];
                snprintf(record_str, sizeof record_str,
                         opt_border == 0 ? "* Record %d" : "[ RECORD %d ]", i / col_count + 1);
                size_t record_len = strlen(record_str);
                // The label starts opt_border characters in, which keeps the "-" or "+-" of the
                // frame. "[ RECORD 1 ]" has 12 characters and with border 2 just fits a divider of
                // 14; record 10 would need 15, so it is written after the prefix and runs past the
                // frame.
                if (record_len + opt_border > strlen(divider)) {
                    fprintf(fout, "%.*s%s\n", (int)opt_border, divider, record_str);
                } else {
                    // Works on a copy because the divider is needed unchanged for later records
                    // and the closing line. memcpy leaves out the label's terminator, so the rest
                    // of the line stays visible behind it.
                    char *labelled = zq_strdup_or_die(divider);
                    memcpy(labelled + opt_border, record_str, record_len);
                    fprintf(fout, "%s\n", labelled);
                    free(labelled);
                }
            } else if (i != 0 || opt_border == 2) {
                // Without labels the plain divider separates the records. The first record gets
                // one only with border 2, where it forms the top of the frame.
                fprintf(fout, "%s\n", divider);
            }
        }
        if (opt_border == 2)
            fputs("| ", fout);
        fputs(headers[col], fout);
        fputsSpaces((int)(hwidth - w.head_w[col]), fout);
        fputs(opt_border > 0 ? " | " : " ", fout);
        fputsCell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout, plain_print);
        if (opt_border == 2) {
            // Values need padding only when a frame has to close on the right; in the other styles
            // the line ends with the value. dwidth is the largest cell width, so the difference
            // cannot go below zero.
            fputsSpaces((int)(dwidth - w.cell_w[i]), fout);
            fputs(" |", fout);
        }
        fputc('\n', fout);
    }

    if (opt_border == 2)
        fprintf(fout, "%s\n", divider);
    if (!opt_tuples_only && footers != nullptr && footers[0] != nullptr) {
        // With border 2 the closing divider already sets the footers apart; the other styles need
        // a blank line.
        if (opt_border < 2)
            fputc('\n', fout);
        for (const char *const *f = footers; *f != nullptr; f++)
            fprintf(fout, "%s\n", *f);
    }
    fputc('\n', fout);
    free(divider);
    freeWidths(w);
}

/* ---- HTML ---- */

void print_html_cell(const char *cell, bool numeric, FILE *fout)
{
    // True for an empty cell (0 equals 0) as well as for one made only of blanks and tabs. Such a
    // cell gets a non-breaking space so that it has visible content.
    if (strspn(cell, " \t") == strlen(cell))
        fputs("&nbsp; ", fout);
    else
        fputsCell(cell, numeric, fout, html_escaped_print);
}

// Leaves the table element open for rows; print_html_end must follow to close it. opt_table_attr
// goes into the tag unescaped, so it has to be ready-made attribute text, while the title is
// escaped.
void print_html_start(const char *title, unsigned short opt_border, bool opt_tuples_only,
                      const char *opt_table_attr, FILE *fout)
{
    fprintf(fout, "<table border=\"%d\"", opt_border);
    if (opt_table_attr != nullptr)
        fprintf(fout, " %s", opt_table_attr);
    fputs(">\n", fout);
    if (!opt_tuples_only && title != nullptr) {
        fputs("  <caption>", fout);
        html_escaped_print(title, fout);
        fputs("</caption>\n", fout);
    }
}

void print_html_end(const char *const *footers, bool opt_tuples_only, FILE *fout)
{
    fputs("</table>\n", fout);
    // The paragraph is opened only when there is a footer to put in it, so an empty list leaves no
    // empty paragraph behind.
    if (!opt_tuples_only && footers != nullptr && footers[0] != nullptr) {
        fputs("<p>", fout);
        for (const char *const *f = footers; *f != nullptr; f++) {
            html_escaped_print(*f, fout);
            fputs("<br />\n", fout);
        }
        fputs("</p>", fout);
    }
    fputc('\n', fout);
}

void print_html_text(const char *title, const char *const *headers, const char *const *cells,
                     const char *const *footers, const char *opt_align, bool opt_tuples_only,
                     bool opt_numeric_locale, unsigned short opt_border, const char *opt_table_attr,
                     FILE *fout)
{
    int col_count = countEntries(headers);
    print_html_start(title, opt_border, opt_tuples_only, opt_table_attr, fout);
    if (!opt_tuples_only) {
        fputs("  <tr>\n", fout);
        for (int i = 0; i < col_count; i++) {
            fputs("    <th align=\"center\">", fout);
            html_escaped_print(headers[i], fout);
            fputs("</th>\n", fout);
        }
        fputs("  </tr>\n", fout);
    }
    for (int i = 0; cells[i] != nullptr; i++) {
        // The row element opens at column 0 and closes at the last column, so a partial row at the
        // end would leave it open.
        int col = i % col_count;
        if (col == 0)
            fputs("  <tr valign=\"top\">\n", fout);
        fprintf(fout, "    <td align=\"%s\">", opt_align[col] == 'r' ? "right" : "left");
        print_html_cell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout);
        fputs("</td>\n", fout);
        if (col == col_count - 1)
            fputs("  </tr>\n", fout);
    }
    print_html_end(footers, opt_tuples_only, fout);
}

void print_html_vertical(const char *title, const char *const *headers, const char *const *cells,
                         const char *const *footers, const char *opt_align, bool opt_tuples_only,
                         bool opt_numeric_locale, unsigned short opt_border,
                         const char *opt_table_attr, FILE *fout)
{
    int col_count = countEntries(headers);
    print_html_start(title, opt_border, opt_tuples_only, opt_table_attr, fout);
    for (int i = 0; cells[i] != nullptr; i++) {
        int col = i % col_count;
        if (col == 0) {
            // A row spanning both columns starts each record, with its number or, for tuples only,
            // with a blank; the blank row therefore also stands above the first record.
            if (!opt_tuples_only)
                fprintf(fout, "\n  <tr><td colspan=\"2\" align=\"center\">Record %d</td></tr>\n",
                        i / col_count + 1);
            else
                fputs("\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n", fout);
        }
        fputs("  <tr valign=\"top\">\n    <th>", fout);
        html_escaped_print(headers[col], fout);
        fputs("</th>\n", fout);
        fprintf(fout, "    <td align=\"%s\">", opt_align[col] == 'r' ? "right" : "left");
        print_html_cell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout);
        fputs("</td>\n  </tr>\n", fout);
    }
    print_html_end(footers, opt_tuples_only, fout);
}

/* ---- LaTeX and troff-ms: the same table shape with other markup ---- */

struct MarkupStyle {
    // Applied to headers and, through fputsCell, to cells. The markup strings below are written
    // unescaped.
    void (*escape)(const char *, FILE *);
    const char *headerStart, *headerEnd, *headerSep; /* around and between headers */
    // Carries the rule under the headers too, so that rule appears with every border setting.
    const char *headerRowEnd;                        /* after the header row */
    // rowEnd takes the place of cellSep after the last column.
    const char *cellSep, *rowEnd;
};

/* The column alignment letters, separated by " | " when there is a border. */
void print_align_letters(int col_count, const char *opt_align, unsigned short opt_border,
                         FILE *fout)
{
    // opt_align must hold a letter for each column. Its 'l' and 'r' mean the same in a LaTeX
    // tabular and in tbl, so they are copied directly: two columns with a border give "l | r".
    for (int i = 0; i < col_count; i++) {
        fputc(opt_align[i], fout);
        if (opt_border != 0 && i < col_count - 1)
            fputs(" | ", fout);
    }
}

// Writes the header row and data rows only. The caller must already have opened the table and
// given its column format, and closes it afterwards.
void print_markup_rows(const char *const *headers, const char *const *cells, const char *opt_align,
                       bool opt_tuples_only, bool opt_numeric_locale, const MarkupStyle &style,
                       FILE *fout)
{
    int col_count = countEntries(headers);
    if (!opt_tuples_only) {
        for (int i = 0; i < col_count; i++) {
            if (i != 0)
                fputs(style.headerSep, fout);
            fputs(style.headerStart, fout);
            style.escape(headers[i], fout);
            fputs(style.headerEnd, fout);
        }
        fputs(style.headerRowEnd, fout);
    }
    for (int i = 0; cells[i] != nullptr; i++) {
        int col = i % col_count;
        fputsCell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout, style.escape);
        fputs(col == col_count - 1 ? style.rowEnd : style.cellSep, fout);
    }
}

/* ---- LaTeX ---- */

void latex_escaped_print(const char *in, FILE *fout)
{
    // Works byte by byte. The bytes of a multibyte UTF-8 character match none of the cases and
    // pass through unchanged.
    for (const char *p = in; *p != '\0'; p++) {
        switch (*p) {
        case '$':
            fputs("\\$", fout);
            break;
        case '%':
            fputs("\\%", fout);
            break;
        case '&':
            fputs("\\&", fout);
            break;
        case '\\':
            fputs("\\backslash", fout);
            break;
        case '_':
            fputs("\\_", fout);
            break;
        case '{':
            fputs("\\{", fout);
            break;
        case '}':
            fputs("\\}", fout);
            break;
        case '\n':
            fputs("\\\\", fout);
            break;
        default:
            fputc(*p, fout);
        }
    }
}

// The title gets a centred environment of its own ahead of the table, so it has to be written
// before the tabular is opened.
void print_latex_title(const char *title, bool opt_tuples_only, FILE *fout)
{
    if (!opt_tuples_only && title != nullptr) {
        fputs("\\begin{center}\n", fout);
        latex_escaped_print(title, fout);
        fputs("\n\\end{center}\n\n", fout);
    }
}

void print_latex_end(const char *const *footers, bool opt_tuples_only, FILE *fout)
{
    // Closes the tabular its callers opened, then sets the footers as ordinary unindented text,
    // one line each.
    fputs("\\end{tabular}\n\n\\noindent ", fout);
    if (!opt_tuples_only && footers != nullptr)
        for (const char *const *f = footers; *f != nullptr; f++) {
            latex_escaped_print(*f, fout);
            fputs(" \\\\\n", fout);
        }
    fputc('\n', fout);
}

void print_latex_text(const char *title, const char *const *headers, const char *const *cells,
                      const char *const *footers, const char *opt_align, bool opt_tuples_only,
                      bool opt_numeric_locale, unsigned short opt_border, FILE *fout)
{
    // The initialisers are positional, so their order must follow the fields of MarkupStyle.
    static const MarkupStyle latex = {latex_escaped_print, "\\textit{", "}",      " & ",
                                      " \\\\\n\\hline\n",  " & ",       " \\\\\n"};
    print_latex_title(title, opt_tuples_only, fout);
    fputs("\\begin{tabular}{", fout);
    // print_align_letters draws only the inner vertical rules, and border 2 adds the outer ones
    // here and below, as in "| l | r |".
    if (opt_border == 2)
        fputs("| ", fout);
    print_align_letters(countEntries(headers), opt_align, opt_border, fout);
    if (opt_border == 2)
        fputs(" |", fout);
    fputs("}\n", fout);
    if (!opt_tuples_only && opt_border == 2)
        fputs("\\hline\n", fout);
    print_markup_rows(headers, cells, opt_align, opt_tuples_only, opt_numeric_locale, latex, fout);
    if (opt_border == 2)
        fputs("\\hline\n", fout);
    print_latex_end(footers, opt_tuples_only, fout);
}

void print_latex_vertical(const char *title, const char *const *headers, const char *const *cells,
                          const char *const *footers, const char *opt_align, bool opt_tuples_only,
                          bool opt_numeric_locale, unsigned short opt_border, FILE *fout)
{
    int col_count = countEntries(headers);
    print_latex_title(title, opt_tuples_only, fout);
    fputs("\\begin{tabular}{", fout);
    // The table has two columns however many fields there are: header centred, value left.
    // opt_align serves only to pick the cells for locale formatting.
    fputs(opt_border == 0 ? "cl" : opt_border == 1 ? "c|l" : "|c|l|", fout);
    fputs("}\n", fout);
    for (int i = 0; cells[i] != nullptr; i++) {
        int col = i % col_count;
        if (col == 0) {
            int record = i / col_count + 1;
            if (!opt_tuples_only) {
                if (opt_border == 2) {
                    fputs("\\hline\n", fout);
                    // A \multicolumn replaces the vertical rules of the columns it covers, so the
                    // framed style has to repeat them in "|c|".
                    fprintf(fout, "\\multicolumn{2}{|c|}{\\textit{Record %d}} \\\\\n", record);
                } else {
                    fprintf(fout, "\\multicolumn{2}{c}{\\textit{Record %d}} \\\\\n", record);
                }
            }
            // Under the record label this rule sets off the fields; with tuples only it is what
            // marks the start of each record.
            if (opt_border >= 1)
                fputs("\\hline\n", fout);
        }
        latex_escaped_print(headers[col], fout);
        fputs(" & ", fout);
        fputsCell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout, latex_escaped_print);
        fputs(" \\\\\n", fout);
    }
    if (opt_border == 2)
        fputs("\\hline\n", fout);
    print_latex_end(footers, opt_tuples_only, fout);
}

/* ---- troff-ms ---- */

void troff_ms_escaped_print(const char *in, FILE *fout)
{
    for (const char *p = in; *p != '\0'; p++) {
        // A backslash starts a troff escape, so a literal one is written as the named character
        // \(rs.
        if (*p == '\\')
            fputs("\\(rs", fout);
        else
            fputc(*p, fout);
    }
}

// Leaves the table region open after the options line. The caller must write the column format
// next, then the data, then call print_troff_ms_end.
void print_troff_ms_start(const char *title, bool opt_tuples_only, unsigned short opt_border,
                          FILE *fout)
{
    if (!opt_tuples_only && title != nullptr) {
        fputs(".LP\n.DS C\n", fout);
        troff_ms_escaped_print(title, fout);
        fputs("\n.DE\n", fout);
    }
    fputs(".LP\n.TS\n", fout);
    // The semicolon ends tbl's options line. The outer frame of border 2 comes from "box", not
    // from the column format.
    fputs(opt_border == 2 ? "center box;\n" : "center;\n", fout);
}

void print_troff_ms_end(const char *const *footers, bool opt_tuples_only, FILE *fout)
{
    // The display block for the footers is opened and closed even when there are none, so the .DS
    // and .DE requests stay paired.
    fputs(".TE\n.DS L\n", fout);
    if (!opt_tuples_only && footers != nullptr)
        for (const char *const *f = footers; *f != nullptr; f++) {
            troff_ms_escaped_print(*f, fout);
            fputc('\n', fout);
        }
    fputs(".DE\n", fout);
}

void print_troff_ms_text(const char *title, const char *const *headers, const char *const *cells,
                         const char *const *footers, const char *opt_align, bool opt_tuples_only,
                         bool opt_numeric_locale, unsigned short opt_border, FILE *fout)
{
    // Cells are separated by tabs, tbl's default delimiter, and a line holding only "_" draws a
    // horizontal rule, here under the headers. The initialisers follow the field order of
    // MarkupStyle.
    static const MarkupStyle troff = {
        troff_ms_escaped_print, "\\fI", "\\fP", "\t", "\n_\n", "\t", "\n"};
    print_troff_ms_start(title, opt_tuples_only, opt_border, fout);
    print_align_letters(countEntries(headers), opt_align, opt_border, fout);
    // The period ends tbl's format section; what follows is table data.
    fputs(".\n", fout);
    print_markup_rows(headers, cells, opt_align, opt_tuples_only, opt_numeric_locale, troff, fout);
    print_troff_ms_end(footers, opt_tuples_only, fout);
}

void print_troff_ms_vertical(const char *title, const char *const *headers,
                             const char *const *cells, const char *const *footers,
                             const char *opt_align, bool opt_tuples_only, bool opt_numeric_locale,
                             unsigned short opt_border, FILE *fout)
{
    // Remembers which column format was written last, because tbl needs a new format section,
    // begun with .T&, whenever the layout changes between the label row and the two-column rows.
    // With tuples only it stays at FORMAT_NONE.
    enum { FORMAT_NONE, FORMAT_RECORD, FORMAT_CELL } current = FORMAT_NONE;
    int col_count = countEntries(headers);
    print_troff_ms_start(title, opt_tuples_only, opt_border, fout);
    if (opt_tuples_only)
        fputs("c l;\n", fout);
    for (int i = 0; cells[i] != nullptr; i++) {
        int col = i % col_count;
        if (col == 0) {
            int record = i / col_count + 1;
            if (!opt_tuples_only) {
                // Record 1 starts from FORMAT_NONE and writes just "c s."; record 2 comes from
                // FORMAT_CELL and needs .T& first, with a rule before it under border 2. The "s"
                // makes the label span both columns.
                if (current != FORMAT_RECORD) {
                    if (opt_border == 2 && record > 1)
                        fputs("_\n", fout);
                    if (current != FORMAT_NONE)
                        fputs(".T&\n", fout);
                    fputs("c s.\n", fout);
                    current = FORMAT_RECORD;
                }
                fprintf(fout, "\\fIRecord %d\\fP\n", record);
            }
            if (opt_border > 0)
                fputs("_\n", fout);
        }
        // Only the first cell of a record gets in here after the label; the following ones find
        // FORMAT_CELL already set and go straight to the data.
        if (!opt_tuples_only && current != FORMAT_CELL) {
            if (current != FORMAT_NONE)
                fputs(".T&\n", fout);
            fputs(opt_border == 1 ? "c | l.\n" : "c l.\n", fout);
            current = FORMAT_CELL;
        }
        troff_ms_escaped_print(headers[col], fout);
        fputc('\t', fout);
        fputsCell(cells[i], opt_align[col] == 'r' && opt_numeric_locale, fout,
                  troff_ms_escaped_print);
        fputc('\n', fout);
    }
    print_troff_ms_end(footers, opt_tuples_only, fout);
}

/* Type oids printed right-aligned: the integer, oid-like, float, money and
 * numeric types. */
bool isNumericType(Oid type)
{
    // The result decides more than alignment: printQuery turns it into 'r', and locale formatting
    // is applied only to 'r' columns. A type added here gets both.
    static const Oid numeric_types[] = {20, 21, 23, 26, 27, 28, 29, 30, 700, 701, 790, 1700};
    for (Oid t : numeric_types)
        if (t == type)
            return true;
    return false;
}

} // namespace

void html_escaped_print(const char *in, FILE *fout)
{
    // True until the first character that is not a blank. "  a b" becomes two non-breaking spaces,
    // then "a b" with its inner blank kept as an ordinary one.
    bool leading_space = true;
    for (const char *p = in; *p != '\0'; p++) {
        switch (*p) {
        case '&':
            fputs("&amp;", fout);
            break;
        case '<':
            fputs("&lt;", fout);
            break;
        case '>':
            fputs("&gt;", fout);
            break;
        case '\n':
            fputs("<br />\n", fout);
            break;
        case '"':
            fputs("&quot;", fout);
            break;
        case '\'':
            fputs("&apos;", fout);
            break;
        case ' ':
            /* Leading blanks would be collapsed by the browser. */
            fputs(leading_space ? "&nbsp;" : " ", fout);
            break;
        default:
            fputc(*p, fout);
        }
        if (*p != ' ')
            leading_space = false;
    }
}

void setDecimalLocale(void)
{
    // Reads the locale in force at this moment, so setlocale has to come first, and a later locale
    // change takes effect only after another call.
    struct lconv *extlconv = localeconv();
    static char *owned_point = nullptr;
    static char *owned_sep = nullptr;
    // Drops the copies of the previous call, so repeated calls do not leak. On the first call both
    // are null, which free accepts.
    free(owned_point);
    free(owned_sep);
    // A copy is needed because later localeconv or setlocale calls may overwrite the strings
    // localeconv returned.
    owned_point =
        zq_strdup_or_die(*extlconv->decimal_point != '\0' ? extlconv->decimal_point : ".");
    decimal_point = owned_point;
    /* Only the first group size is used. */
    unsigned char first_group = (unsigned char)extlconv->grouping[0];
    // An empty grouping string yields 0 here. Rejecting it keeps groupdigits above zero for the
    // divisions in the number formatting.
    groupdigits = first_group > 0 && first_group < 127 ? first_group : 3;
    // A locale without a separator still gets one, chosen to differ from the decimal point: with a
    // "," point, 1234.5 is printed as "1.234,5".
    if (*extlconv->thousands_sep != '\0')
        owned_sep = zq_strdup_or_die(extlconv->thousands_sep);
    else
        owned_sep = zq_strdup_or_die(strcmp(decimal_point, ",") == 0 ? "." : ",");
    thousands_sep = owned_sep;
}

// Returns either stdout or a new pipe to the pager. The caller has to compare the result with
// stdout to know whether it must call pclose and restore SIGPIPE.
FILE *PageOutput(int lines, unsigned short pager)
{
    if (pager == 0 || !isatty(fileno(stdin)) || !isatty(fileno(stdout)))
        return stdout;
    struct winsize screen_size;
    // With pager 1, output that fits goes straight to the terminal: on 24 rows, 23 lines do and 24
    // do not. Higher values use the pager whatever the length, and so does 1 when the size cannot
    // be read.
    if (ioctl(fileno(stdout), TIOCGWINSZ, &screen_size) == 0 && lines < screen_size.ws_row &&
        pager == 1)
        return stdout;
    const char *pagerprog = getenv("PAGER");
    if (pagerprog == nullptr || pagerprog[0] == '\0')
        pagerprog = "more";
    // If the user leaves the pager early, writing to the closed pipe would otherwise kill the
    // program; ignored, the signal turns into failed writes.
    signal(SIGPIPE, SIG_IGN);
    FILE *pagerpipe = popen(pagerprog, "w");
    if (pagerpipe != nullptr)
        return pagerpipe;
    // No pager was started, so the signal setting is put back here; the caller does it only when
    // it was given a pipe.
    signal(SIGPIPE, SIG_DFL);
    return stdout;
}

void printTable(const char *title, const char *const *headers, const char *const *cells,
                const char *const *footers, const char *align, const PrintTableOptions *opt,
                FILE *fout, FILE *flog)
{
    static const char *const no_footers[] = {nullptr};
    // Leaves before the log is written too, so this format produces no output at all.
    if (opt->format == PRINT_NOTHING)
        return;
    /* Every layout relies on whole rows: i % col_count is a cell's column. */
    assert(countEntries(headers) > 0 ? countEntries(cells) % countEntries(headers) == 0
                                     : cells[0] == nullptr);
    // Replaces a null list by an empty one, so the line count and the layouts below receive a list
    // they can walk.
    if (footers == nullptr)
        footers = no_footers;
    unsigned short border = opt->border;
    // The text layouts know only styles 0 to 2, while HTML writes the number into the table's
    // border attribute and may use larger ones.
    if (opt->format != PRINT_HTML && border > 2)
        border = 2;

    FILE *output = fout;
    // Only output meant for stdout may be paged; any other stream is written directly.
    if (fout == stdout) {
        int col_count = countEntries(headers);
        int rows = col_count > 0 ? countEntries(cells) / col_count : 0;
        // An estimate for choosing the pager. Expanded output takes one line per field plus a
        // label for each record, so 3 columns and 10 rows make 40; the normal layout takes 10 rows
        // plus a header line, 11.
        int lines = opt->expanded ? (col_count + 1) * rows : rows + 1;
        if (!opt->tuples_only)
            lines += countEntries(footers);
        output = PageOutput(lines, opt->pager);
    }

    // The log copy has the aligned, one-line-per-row layout whichever format and expanded setting
    // the main output uses.
    if (flog != nullptr)
        print_aligned_text(title, headers, cells, footers, align, opt->tuples_only,
                           opt->numeric_locale, border, opt->encoding, flog);

    bool tuples_only = opt->tuples_only;
    bool numeric = opt->numeric_locale;
    switch (opt->format) {
    case PRINT_UNALIGNED:
        if (opt->expanded)
            print_unaligned_vertical(title, headers, cells, footers, opt->field_sep,
                                     opt->record_sep, tuples_only, output);
        else
            print_unaligned_text(title, headers, cells, footers, align, opt->field_sep,
                                 opt->record_sep, tuples_only, numeric, output);
        break;
    case PRINT_ALIGNED:
        if (opt->expanded)
            print_aligned_vertical(title, headers, cells, footers, align, tuples_only, numeric,
                                   border, opt->encoding, output);
        else
            print_aligned_text(title, headers, cells, footers, align, tuples_only, numeric, border,
                               opt->encoding, output);
        break;
    case PRINT_HTML:
        if (opt->expanded)
            print_html_vertical(title, headers, cells, footers, align, tuples_only, numeric, border,
                                opt->table_attr, output);
        else
            print_html_text(title, headers, cells, footers, align, tuples_only, numeric, border,
                            opt->table_attr, output);
        break;
    case PRINT_LATEX:
        if (opt->expanded)
            print_latex_vertical(title, headers, cells, footers, align, tuples_only, numeric,
                                 border, output);
        else
            print_latex_text(title, headers, cells, footers, align, tuples_only, numeric, border,
                             output);
        break;
    case PRINT_TROFF_MS:
        if (opt->expanded)
            print_troff_ms_vertical(title, headers, cells, footers, align, tuples_only, numeric,
                                    border, output);
        else
            print_troff_ms_text(title, headers, cells, footers, align, tuples_only, numeric, border,
                                output);
        break;
    default:
        fprintf(stderr, "invalid output format (internal error): %d", opt->format);
        exit(EXIT_FAILURE);
    }

    // The streams differ only when PageOutput opened a pipe. pclose flushes the remaining text and
    // waits for the pager to finish, so SIGPIPE must stay ignored until it returns.
    if (output != fout) {
        pclose(output);
        signal(SIGPIPE, SIG_DFL);
    }
}

void printQuery(const WZresult *result, const PrintQueryOptions *opt, FILE *fout, FILE *flog)
{
    int nfields = WZnfields(result);
    int ntuples = WZntuples(result);
    int encoding = opt->table_opts.encoding;

    // The extra entry stays null from the zero fill and ends the list for countEntries.
    const char **headers = calloc_array<const char *>((size_t)nfields + 1, zq_calloc_or_die);
    for (int i = 0; i < nfields; i++)
        headers[i] = mbvalidate(WZfname(result, i), encoding);

    // Widened before multiplying, so that a large result does not overflow int.
    size_t ncells = (size_t)nfields * (size_t)ntuples;
    const char **cells = calloc_array<const char *>(ncells + 1, zq_calloc_or_die);
    for (size_t i = 0; i < ncells; i++) {
        // Cells are stored row by row: with 3 fields, i = 7 is row 2, column 1. With no fields
        // ncells is 0 and these divisions are not reached.
        int row = (int)(i / (size_t)nfields), col = (int)(i % (size_t)nfields);
        // A null value still needs a string, if only an empty one, because a null pointer in the
        // array would end the cell list at that point.
        if (WZgetisnull(result, row, col))
            cells[i] = opt->null_print != nullptr ? opt->null_print : "";
        else
            cells[i] = mbvalidate(WZgetvalue(result, row, col), encoding);
    }

    const char *const *footers = opt->footers;
    const char *default_footers[2] = {nullptr, nullptr};
    char footer_text[64];
    // The row count appears only when the caller gave no footers of its own, asked for the default
    // and did not choose the expanded layout. footer_text is a local buffer, valid for the
    // printTable call below.
    if (footers == nullptr && !opt->table_opts.expanded && opt->default_footer) {
        if (ntuples == 1)
            snprintf(footer_text, sizeof footer_text, "(1 row)");
        else
            snprintf(footer_text, sizeof footer_text, "(%d rows)", ntuples);
        default_footers[0] = footer_text;
        footers = default_footers;
    }

    // One letter per column plus a terminator from the zero fill.
    char *align = (char *)zq_calloc_or_die((size_t)nfields + 1, 1);
    for (int i = 0; i < nfields; i++)
        align[i] = isNumericType(WZftype(result, i)) ? 'r' : 'l';

    printTable(opt->title, headers, cells, footers, align, &opt->table_opts, fout, flog);
    // Only the pointer arrays are released; the strings they point to were not allocated here.
    free(headers);
    free(cells);
    free(align);
}
