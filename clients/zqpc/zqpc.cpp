/*
 * zqpc: C with embedded SQL in, plain C calling the runtime library out.
 *
 * Options are read once; then each input file is translated in turn into
 * its own output file (or all into the -o file): per-file state is reset,
 * the prologue written, the whole input parsed, and cursors never opened
 * reported.  Diagnostics go to standard error; the exit status is that of
 * the last error (0 with warnings only), an input or output file that
 * cannot be opened or written counting as one of status 1.  An -o file
 * that cannot be opened is an error of every input (none is written under
 * a name of its own instead), and one whose writes fail ends the run.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/zqpc/zqpc.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/zq_outputs.h"
#include "zq_config.h"

namespace
{

/* The command line's settings, filled by main before the first input. */
ZqpcOptions options;

} // namespace

const ZqpcOptions &zqpc_options = options;

int ret_value = 0;
struct define_entry *defines = nullptr;
char *input_filename = nullptr;

char *connection = nullptr;
int QueryIsRule = 0;
int FoundInto = 0;
int in_declare_section = 0;

namespace
{

/* The -o file, when one was opened: every input is written into it. */
FILE *output_file = nullptr;
/* Its name (null for standard output), and whether -o named a file that
 * could not be opened. */
const char *output_file_name = nullptr;
bool output_file_failed = false;

/* A write to the file (null: standard output) that failed: an error of
 * status 1. */
void report_write_error(const char *name, int err)
{
    const char *reason = strerror(err != 0 ? err : EIO);
    if (name != nullptr)
        fprintf(stderr, "%s: could not write file \"%s\": %s\n", zqpc_options.progname, name,
                reason);
    else
        fprintf(stderr, "%s: could not write to standard output: %s\n", zqpc_options.progname,
                reason);
    ret_value = ILLEGAL_OPTION;
}

/* Whether everything written to out reached the system (the C library
 * keeps the error flag of a write that failed, and may drop what it had
 * buffered, so the flush alone does not tell); else reports it. */
bool output_written(FILE *out, const char *name)
{
    if (fflush(out) == 0 && !ferror(out))
        return true;
    report_write_error(name, errno);
    return false;
}

void help(const char *progname)
{
    printf("%s is the ZequantoDB embedded SQL preprocessor for C programs.\n\n", progname);
    printf("Usage:\n  %s [OPTION]... FILE...\n\n", progname);
    printf("Options:\n");
    const char *const lines[][2] = {
        {"-c", "automatically generate C code from embedded SQL code;"},
        {"", "currently this works for EXEC SQL TYPE"},
        {"-C MODE", "set compatibility mode;"},
        {"", "MODE may be one of \"INFORMIX\", \"INFORMIX_SE\""},
        {"-D SYMBOL", "define SYMBOL"},
        {"-h", "parse a header file, this option includes option \"-c\""},
        {"-i", "parse system include files as well"},
        {"-I DIRECTORY", "search DIRECTORY for include files"},
        {"-o OUTFILE", "write result to OUTFILE"},
        {"-r OPTION", "specify runtime behaviour;"},
        {"", "OPTION may only be \"no_indicator\""},
        {"-t", "turn on autocommit of transactions"},
        {"--help", "show this help, then exit"},
        {"--version", "output version information, then exit"},
    };
    for (const auto &line : lines) {
        if (line[0][0] == '\0')
            printf("%17s%s\n", "", line[1]);
        else
            printf("  %-15s%s\n", line[0], line[1]);
    }
    printf("\nIf no output file is specified, the name is formed by adding .c to the\n"
           "input file name, after stripping off .zqc if present.\n");
    printf("\nReport bugs to <%s>.\n", ZQ_BUGREPORT);
}

[[noreturn]] void usage_error(const char *argv0)
{
    fprintf(stderr, "Try '%s --help' for more information.\n", argv0);
    exit(ILLEGAL_OPTION);
}

void add_include_path(ZqpcOptions *opts, const char *path)
{
    auto *ne = malloc_object<include_path>(mm_alloc);
    ne->path = mm_strdup(path);
    ne->next = nullptr;
    include_path **tail = &opts->include_paths;
    while (*tail)
        tail = &(*tail)->next;
    *tail = ne;
}

/* Per input file: definitions from files go, those of the command line stay. */
void drop_file_definitions(void)
{
    define_entry **pp = &defines;
    while (*pp) {
        define_entry *d = *pp;
        if (!d->pertinent) {
            *pp = d->next;
            free(d->old);
            free(d->new_);
            free(d);
        } else {
            d->used = nullptr;
            pp = &d->next;
        }
    }
}

void reset_whenever(struct when *w)
{
    free(w->command);
    free(w->str);
    w->code = W_NOTHING;
    w->command = nullptr;
    w->str = nullptr;
}

bool same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void write_prologue(void)
{
    fprintf(yyout, "/* Processed by zqpc (%d.%d.%d) */\n", ZQPC_MAJOR, ZQPC_MINOR, ZQPC_PATCH);
    if (!zqpc_options.header_mode) {
        fputs("/* These include files are added by the preprocessor */\n"
              "#include <zqpctype.h>\n#include <zqpclib.h>\n#include <zqpcerrno.h>\n"
              "#include <sqlca.h>\n",
              yyout);
        if (INFORMIX_MODE)
            fputs("/* Needed for informix compatibility */\n#include <zqpc_informix.h>\n", yyout);
        fputs("/* End of automatic include section */\n", yyout);
    }
    char *name = c_string_literal(input_filename);
    fprintf(yyout, "#line 1 %s\n", name);
    free(name);
}

/* One input file; out is the -o file or null.  False when the -o file
 * could not be written: the inputs after it are not translated. */
bool translate(const char *arg, FILE *out)
{
    bool from_stdin = strcmp(arg, "-") == 0;
    std::string in_name, out_name;
    if (from_stdin) {
        in_name = "stdin";
    } else {
        in_name = arg;
        const char *base = last_dir_separator(arg);
        base = base ? base + 1 : arg;
        if (strchr(base, '.') == nullptr)
            in_name += zqpc_options.header_mode ? ".zqh" : ".zqc";
    }
    if (out == nullptr && !from_stdin) {
        size_t dot = in_name.rfind('.');
        out_name = in_name.substr(0, dot + 1) + (zqpc_options.header_mode ? "h" : "c");
        if (same_file(out_name.c_str(), in_name.c_str())) {
            fprintf(stderr, "%s: output file for \"%s\" would overwrite the input; use -o\n",
                    zqpc_options.progname, in_name.c_str());
            ret_value = ILLEGAL_OPTION;
            return true;
        }
    }

    /* A file that cannot be opened is skipped, the others are translated,
     * and the exit status says that not every file was. */
    FILE *in = from_stdin ? stdin : fopen(in_name.c_str(), "r");
    if (in == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\": %s\n", zqpc_options.progname, arg,
                strerror(errno));
        ret_value = ILLEGAL_OPTION;
        return true;
    }
    if (out == nullptr) {
        if (from_stdin) {
            out = stdout;
        } else {
            out = fopen(out_name.c_str(), "w");
            if (out == nullptr) {
                fprintf(stderr, "%s: could not open file \"%s\": %s\n", zqpc_options.progname,
                        out_name.c_str(), strerror(errno));
                fclose(in);
                ret_value = ILLEGAL_OPTION;
                return true;
            }
        }
    }

    free(input_filename);
    input_filename = mm_strdup(in_name.c_str());
    yyin = in;
    yyout = out;

    /* the state of the previous file */
    drop_file_definitions();
    reset_declarations();
    reset_whenever(&when_error);
    reset_whenever(&when_nf);
    reset_whenever(&when_warn);
    free(connection);
    connection = nullptr;
    zqpc_informix_var = 0;
    in_declare_section = 0;
    lex_init();

    write_prologue();
    yyparse();
    reset_cursors();

    if (!from_stdin)
        fclose(in);
    if (out == output_file)
        return output_written(out, output_file_name);
    if (out == stdout) {
        output_written(out, nullptr);
        return true;
    }
    bool written = output_written(out, out_name.c_str());
    if (fclose(out) != 0 && written)
        report_write_error(out_name.c_str(), errno);
    return true;
}

/* Reads the options of the command line into opts (the -o file is opened
 * as it is named); a bad option ends the program. */
void parse_options(int argc, char *argv[], const char *my_exec_path, ZqpcOptions *opts)
{
    int c;
    while ((c = getopt(argc, argv, "+vcio:I:tD:dC:r:h")) != -1) {
        switch (c) {
        case 'v':
            opts->verbose = true;
            break;
        case 'c':
            opts->auto_create_c = true;
            break;
        case 'h':
            opts->header_mode = true;
            opts->auto_create_c = true;
            break;
        case 'i':
            opts->system_includes = true;
            break;
        case 'o':
            if (strcmp(optarg, "-") == 0) {
                output_file = stdout;
            } else {
                output_file = fopen(optarg, "w");
                output_file_name = optarg;
            }
            if (output_file == nullptr) {
                fprintf(stderr, "%s: could not open file \"%s\": %s\n", opts->progname, optarg,
                        strerror(errno));
                output_file_failed = true;
            }
            break;
        case 'I':
            add_include_path(opts, optarg);
            break;
        case 't':
            opts->autocommit = true;
            break;
        case 'D':
            add_preprocessor_define(optarg, 1);
            break;
        case 'd':
            fprintf(stderr, "%s: parser debug support (-d) not available\n", opts->progname);
            break;
        case 'C':
            if (strncmp(optarg, "INFORMIX", strlen("INFORMIX")) == 0) {
                char pkginclude[MAXZQPATH];
                opts->compat =
                    strcmp(optarg, "INFORMIX") == 0 ? COMPAT_INFORMIX : COMPAT_INFORMIX_SE;
                add_preprocessor_define("dec_t=decimal", 1);
                add_preprocessor_define("intrvl_t=interval", 1);
                add_preprocessor_define("dtime_t=timestamp", 1);
                get_pkginclude_path(my_exec_path, pkginclude);
                add_include_path(opts, (std::string(pkginclude) + "/informix/esql").c_str());
            } else {
                usage_error(argv[0]);
            }
            break;
        case 'r':
            if (strcmp(optarg, "no_indicator") == 0)
                opts->force_indicator = false;
            else
                usage_error(argv[0]);
            break;
        default:
            usage_error(argv[0]);
        }
    }

    add_include_path(opts, ".");
    add_include_path(opts, "/usr/local/include");
    char include_dir[MAXZQPATH];
    get_include_path(my_exec_path, include_dir);
    add_include_path(opts, include_dir);
    add_include_path(opts, "/usr/include");
}

} // namespace

int main(int argc, char *argv[])
{
    zq_report_output_failures(argv[0]);
    options.progname = get_progname(argv[0]);

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            help(options.progname);
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0) {
            printf("zqpc (ZequantoDB %s) %d.%d.%d\n", ZQ_VERSION, ZQPC_MAJOR, ZQPC_MINOR,
                   ZQPC_PATCH);
            exit(0);
        }
    }

    char my_exec_path[MAXZQPATH];
    if (find_my_exec(argv[0], my_exec_path) < 0) {
        fprintf(stderr, "%s: could not find own executable\n", options.progname);
        exit(ILLEGAL_OPTION);
    }
    parse_options(argc, argv, my_exec_path, &options);

    if (options.verbose) {
        fprintf(stderr, "%s, the ZequantoDB embedded C preprocessor, version %d.%d.%d\n",
                options.progname, ZQPC_MAJOR, ZQPC_MINOR, ZQPC_PATCH);
        fprintf(stderr, "exec sql include ... search starts here:\n");
        for (include_path *ip = options.include_paths; ip; ip = ip->next)
            fprintf(stderr, " %s\n", ip->path);
        fprintf(stderr, "end of search list\n");
        return 0;
    }

    if (optind >= argc) {
        fprintf(stderr, "%s: no input files specified\n", options.progname);
        usage_error(argv[0]);
    }

    /* Every input was to go into the -o file. */
    if (output_file_failed)
        return ILLEGAL_OPTION;
    bool written = true;
    for (int i = optind; i < argc && written; i++)
        written = translate(argv[i], output_file);
    if (output_file != nullptr && output_file != stdout && fclose(output_file) != 0 && written)
        report_write_error(output_file_name, errno);
    return ret_value;
}
