/*
 * zqpc, the embedded-SQL preprocessor: what its modules share.
 *
 *   zqpc.cpp            the program: options, the loop over input files
 *   zqpc_util.cpp       texts, diagnostics, C string literals
 *   zqpc_scan.l         the scanner, include files, definitions and
 *                       conditional sections, the keyword tables and the
 *                       token filter between the scanner and the grammar
 *   zqpc_rules.y        zqpc's part of the grammar (joined with the
 *                       server's by scripts/gen/zqpc_grammar.py)
 *   zqpc_output.cpp     the runtime calls written for each statement
 *   zqpc_type.cpp       host-variable types and their argument tuples
 *   zqpc_variable.cpp   the variable and type tables, C declarations
 *   zqpc_statements.cpp cursors, connections, dynamic SQL, WHENEVER
 *   zqpc_descriptor.cpp SQL descriptors
 *
 * zqpc is a batch program: one process per run, no threads.  Texts are
 * malloc'd; the text helpers take over (free) the texts they are given.
 * Errors go through mmerror: a warning or an error lets translation go on,
 * a fatal report ends the program.
 */
#ifndef ZQPC_ZQPC_H
#define ZQPC_ZQPC_H

#include <cstdio>

/* The runtime library's type and descriptor item codes. */
#include "clients/zqpc/runtime/zqpc_typecodes.h"
#include "port/typed_alloc.h"

/* The preprocessor's own version, and the release it belongs to. */
#define ZQPC_MAJOR 4
#define ZQPC_MINOR 1
#define ZQPC_PATCH 1

/* Nesting levels of struct definitions. */
#define STRUCT_DEPTH 128

/* Exit statuses (the "code" of a report). */
enum {
    ILLEGAL_OPTION = 1,
    NO_INCLUDE_FILE = 2,
    PARSE_ERROR = 3,
    INDICATOR_NOT_ARRAY = 4,
    OUT_OF_MEMORY = 5,
    INDICATOR_NOT_STRUCT = 6,
    INDICATOR_NOT_SIMPLE = 7
};

enum errortype { ET_WARNING = 0, ET_ERROR = 1, ET_FATAL = 2 };

/* Compatibility modes. */
enum { COMPAT_NATIVE = 0, COMPAT_INFORMIX = 1, COMPAT_INFORMIX_SE = 2 };
#define INFORMIX_MODE (zqpc_options.informix_mode())

#define IS_SIMPLE_TYPE(t) ((t) >= ZQPCt_char && (t) <= ZQPCt_interval)

struct ZQPCstruct_member;

/* The type of a host variable.  size is text because it may be symbolic. */
struct ZQPCtype {
    enum ZQPCttype type;
    char *size;                        /* length, element count, or "1" for structs */
    char *struct_sizeof;               /* C size expression of a struct, or null */
    struct ZQPCtype *element;          /* arrays and pointers */
    struct ZQPCstruct_member *members; /* structs and unions */
};

struct ZQPCstruct_member {
    char *name;
    struct ZQPCtype *type;
    struct ZQPCstruct_member *next;
};

struct variable {
    char *name; /* as written: s.a, p->b[2] */
    struct ZQPCtype *type;
    int brace_level;
    struct variable *next;
};

struct arguments {
    struct variable *variable;
    struct variable *indicator;
    struct arguments *next;
};

/* A type as a declaration gives it, before the declarator adjusts it. */
struct ZQPCthis_type {
    enum ZQPCttype type_enum;
    char *type_str;       /* the C type text written */
    char *type_dimension; /* "-1" when not given */
    char *type_index;     /* length, "-1" when not given */
    char *type_sizeof;    /* size expression of a struct, or null */
    struct ZQPCstruct_member *members;
};

/* Array bounds of a declarator: index1 the outer, index2 the inner. */
struct ZQPCindex {
    char *index1;
    char *index2;
    char *str;
};

struct ZQPCsu_symbol {
    char *su;     /* "struct" or "union" */
    char *symbol; /* the tag, or null */
};

struct typedefs {
    char *name;
    struct ZQPCthis_type *type;
    int brace_level;
    struct typedefs *next;
};

/* WHENEVER actions. */
enum { W_NOTHING = 0, W_BREAK = 2, W_SQLPRINT = 3, W_GOTO = 4, W_DO = 5, W_STOP = 6 };

struct when {
    int code;
    char *command;
    char *str;
};

struct cursor {
    char *name;
    char *command;
    char *connection;
    bool opened;
    struct arguments *argsinsert;
    struct arguments *argsresult;
    struct cursor *next;
};

struct define_entry {
    char *old;
    char *new_;
    int pertinent;
    void *used; /* the include-stack entry of the running replacement */
    struct define_entry *next;
};

struct include_path {
    char *path;
    struct include_path *next;
};

/* ---- Program settings (zqpc.cpp) ---- */

/* What the command line asks for: read once, before the first input, and
 * only read while the inputs are translated. */
struct ZqpcOptions {
    const char *progname = "zqpc";
    int compat = COMPAT_NATIVE;                   /* -C */
    bool force_indicator = true;                  /* cleared by -r no_indicator */
    bool autocommit = false;                      /* -t */
    bool auto_create_c = false;                   /* -c (and -h) */
    bool header_mode = false;                     /* -h */
    bool system_includes = false;                 /* -i */
    bool verbose = false;                         /* -v */
    struct include_path *include_paths = nullptr; /* -I, then the standard places */

    bool informix_mode() const { return compat == COMPAT_INFORMIX || compat == COMPAT_INFORMIX_SE; }
};
extern const ZqpcOptions &zqpc_options;

/* ---- Per-file state (zqpc.cpp) ---- */
extern int ret_value;
extern struct define_entry *defines;
extern char *input_filename;
extern FILE *yyin, *yyout;
extern int yylineno;

/* ---- Statement state ---- */
extern char *connection;
extern int QueryIsRule, FoundInto;
extern int braces_open, struct_level;
extern struct when when_error, when_nf, when_warn;
extern struct arguments *argsinsert, *argsresult;
extern struct variable no_indicator;
extern struct cursor *cur;
extern struct typedefs *types;
extern struct variable *allvariables;
extern struct ZQPCstruct_member *struct_member_list[STRUCT_DEPTH];
extern int zqpc_informix_var;
extern char *descriptor_index;
extern int in_declare_section;

/* ---- Texts and diagnostics (zqpc_util.cpp) ---- */
void *mm_alloc(size_t size);
char *mm_strdup(const char *text);
char *make_str(const char *text);
char *cat2_str(char *a, char *b);
char *cat_str(int count, ...);
char *make2_str(char *a, char *b);
char *make3_str(char *a, char *b, char *c);
void mmerror(int code, enum errortype level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void mmfatal(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* text as a C string literal that compiles back to exactly text */
char *c_string_literal(const char *text);
void output_c_string(const char *text);
/* text made safe to stand inside a C comment */
char *comment_safe(char *text);
/* '...' (as the scanner keeps it) to its value: doubled quotes undone */
char *sql_string_value(char *sconst);
char *quoted_c_string(char *name);
char *connection_name_string(char *name);
char *c_string_of_sql_string(char *sconst);
char *c_string_of_target(char *sconst);

/* ---- Scanner (zqpc_scan.l) ---- */
int yylex(void);
void yyerror(const char *message);
void lex_init(void);
void add_preprocessor_define(const char *define, int pertinent);
int yyparse(void);

/* ---- Output (zqpc_output.cpp) ---- */
char *hashline_number(void);
void output_line_number(void);
void whenever_action(int mode);
void output_statement(char *stmt, int whenever_mode, const char *con);
void output_simple_statement(char *stmt);
void output_transaction(char *stmt);
void output_close(char *stmt, char *cursor_name);
void output_connect(char *args);
void output_disconnect(char *name);
void output_set_connection(char *name);
void output_set_autocommit(char *mode);
void output_prepare(char *args);
void output_deallocate(char *name);
void output_free(char *name);
void output_describe(char *args);
void output_whenever(char *text);
void output_allocate_descriptor(char *name);
void output_deallocate_descriptor(char *name);

/* ---- Types (zqpc_type.cpp) ---- */
struct ZQPCtype *ZQPCmake_simple_type(enum ZQPCttype type, char *size);
struct ZQPCtype *ZQPCmake_array_type(struct ZQPCtype *element, char *size);
struct ZQPCtype *ZQPCmake_struct_type(struct ZQPCstruct_member *members, enum ZQPCttype type,
                                      char *struct_sizeof);
struct ZQPCtype *ZQPCtype_copy(const struct ZQPCtype *type);
void ZQPCmake_struct_member(const char *name, struct ZQPCtype *type,
                            struct ZQPCstruct_member **list);
struct ZQPCstruct_member *ZQPCstruct_member_dup(struct ZQPCstruct_member *list);
void ZQPCfree_type(struct ZQPCtype *type);
void ZQPCfree_struct_member(struct ZQPCstruct_member *list);
const char *ZQPCtype_name(enum ZQPCttype type);
const char *get_type(enum ZQPCttype type);
const char *get_dtype(enum ZQPCdtype type);
const char *descriptor_item_name(enum ZQPCdtype type);
void ZQPCdump_a_type(const char *name, struct ZQPCtype *type, const char *ind_name,
                     struct ZQPCtype *ind_type, const char *prefix, const char *ind_prefix,
                     const char *arrsize, const char *type_sizeof, const char *ind_type_sizeof);
void dump_variables(struct arguments *list, int mode);

/* ---- Variables, types and declarations (zqpc_variable.cpp) ---- */
struct variable *new_variable(const char *name, struct ZQPCtype *type, int brace_level);
struct variable *pseudo_variable(const char *name, struct ZQPCtype *type);
struct variable *find_variable(const char *name);
void remove_variables(int brace_level);
void remove_typedefs(int brace_level);
void reset_variables(void);
void add_variable_to_head(struct arguments **list, struct variable *var, struct variable *ind);
void add_variable_to_tail(struct arguments **list, struct variable *var, struct variable *ind);
void check_indicator(struct ZQPCtype *type);
struct typedefs *get_typedef(const char *name);
void adjust_array(enum ZQPCttype type_enum, char **dimension, char **length,
                  const char *type_dimension, const char *type_index, int pointer_len,
                  bool type_definition);
char *check_host_variable_reference(char *name);
char *create_questionmarks(const char *name, bool array);
void add_input_variable(const char *name, const char *ind);
void add_output_variable(char *name, char *ind);
char *char_variable_expression(char *name);
struct ZQPCthis_type simple_this_type(enum ZQPCttype type);
struct ZQPCthis_type named_this_type(const char *name);
struct ZQPCthis_type numeric_this_type(const char *name);
struct ZQPCthis_type interval_this_type(const char *name);
struct ZQPCthis_type struct_reference_this_type(struct ZQPCsu_symbol *su);
void struct_definition_begins(struct ZQPCsu_symbol *su);
struct ZQPCthis_type struct_definition_ends(struct ZQPCsu_symbol *su, char *body);
void free_this_type(struct ZQPCthis_type *type);
void declaration_begins(struct ZQPCthis_type *type);
char *declaration_line(void);
void declaration_ends(struct ZQPCthis_type *type);
struct ZQPCindex add_array_bound(char *bound, char *text, struct ZQPCindex *inner);
char *declare_variable(char *pointer, char *name, struct ZQPCindex *bounds, char *initializer);
char *declare_typedef(struct ZQPCthis_type *type, char *pointer, char *name,
                      struct ZQPCindex *bounds);
char *exec_sql_type(char *name, struct ZQPCthis_type *type, struct ZQPCindex *bounds,
                    char *reference);
char *exec_sql_var(char *name, struct ZQPCthis_type *type, struct ZQPCindex *bounds,
                   char *reference);
void reset_declarations(void);

/* ---- Embedded statements (zqpc_statements.cpp) ---- */
char *old_connection_target(char *db, char *server, char *port);
char *new_connection_target(char *prefix, char *server, char *port, char *db, char *options);
char *connection_prefix(char *protocol, char *dbtype);
void add_const_input(char *text);
void add_char_variable_input(char *text);
void add_prepared_statement_input(char *name);
void add_descriptor_argument(char *name, bool output);
void remember_declaration(const char *name, const char *options, const char *hold,
                          const char *query, bool prepared);
void forget_declaration(void);
char *declare_cursor_statement(char *text);
char *open_cursor(char *name);
char *fetch_statement(char *text, char *cursor_name);
char *describe_arguments(bool input, char *name);
struct when make_when(int code, char *command, const char *str);
struct when make_goto_when(char *label);
struct when make_call_when(const char *kind, char *name, char *args);
char *set_whenever(struct when *target, const char *prefix, struct when *action);
void check_constraint_attributes(const char *deferrability, const char *time);
void remove_cursor_variables(struct variable *var);
void reset_cursors(void);

/* ---- Descriptors (zqpc_descriptor.cpp) ---- */
void add_descriptor(const char *name, const char *con);
void drop_descriptor(const char *name, const char *con);
void push_assignment(char *var, enum ZQPCdtype item);
void push_set_assignment(char *value, enum ZQPCdtype item);
char *const_pseudo_variable(char *text);
void output_get_descr_header(char *name);
void output_get_descr(char *name);
void output_set_descr_header(char *name);
void output_set_descr(char *name);

#endif
