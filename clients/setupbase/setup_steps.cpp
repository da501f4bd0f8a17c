/*
 * The steps that build the template databases: bootstrap of template1 from
 * the catalog-loading script, then single-user runs of the server fed SQL
 * on a pipe (setup_auth ... make_zequanto).  Each step is one progress
 * line and each child must exit with status 0; any failure cleans up
 * through exit_nicely.
 *
 * A step whose server commands do not exist yet is listed with ready =
 * false: it prints "(not available yet)" in place of "ok" and is skipped.
 * The issue that lands a step's commands sets its flag.
 *
 * Names go into the script as quoted tokens and into SQL as quoted
 * identifiers and escaped literals, never spliced in raw (setupbase.cpp
 * refuses names those forms cannot carry).
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "clients/common/sprompt.h"
#include "clients/setupbase/setupbase.h"
#include "port/exec.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

/* ---- Quoting ---- */

/* text with every occurrence of each character of chars doubled. */
std::string double_chars(const char *text, const char *chars)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        if (strchr(chars, *p) != nullptr)
            out += *p;
        out += *p;
    }
    return out;
}

/* A quoted SQL identifier. */
std::string quote_ident(const char *name)
{
    return "\"" + double_chars(name, "\"") + "\"";
}

/* An escape-string literal E'...' of text. */
std::string escape_literal(const std::string &text)
{
    return "E'" + double_chars(text.c_str(), "\\'") + "'";
}

/* A double-quoted element of an array literal. */
std::string array_element(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

/* ---- Running children ---- */

std::string single_user_command(const SetupState &st, bool multiline)
{
    return shell_quote(st.backend_exec) + " " + kBackendOptions + (multiline ? " -N" : "") +
           " template1 >/dev/null";
}

void finish_child(FILE *child)
{
    if (pclose_check(child) != 0)
        exit_nicely();
}

/* Runs one single-user child fed the given statements. */
void run_statements(SetupState &st, const char *const *stmts, size_t n, bool multiline = false)
{
    FILE *child = popen_check(single_user_command(st, multiline).c_str());
    for (size_t i = 0; i < n; i++)
        write_child(st, child, stmts[i]);
    finish_child(child);
}

template <size_t N> void run_statements(SetupState &st, const char *const (&stmts)[N])
{
    run_statements(st, stmts, N);
}

/* Runs one single-user child fed the lines of a file; lines beginning with
 * skip_prefix (when given) are left out. */
void run_file(SetupState &st, const char *path, bool multiline, const char *skip_prefix = nullptr)
{
    char **lines = readfile(path);
    FILE *child = popen_check(single_user_command(st, multiline).c_str());
    for (char **line = lines; *line != nullptr; line++) {
        if (skip_prefix == nullptr || strncmp(*line, skip_prefix, strlen(skip_prefix)) != 0)
            write_child(st, child, *line);
        free(*line);
    }
    free(lines);
    finish_child(child);
}

/* ---- The steps ---- */

void bootstrap_template1(const SetupOptions &opts, SetupState &st)
{
    printf("creating template1 database in %s/base/1 ... ", st.zq_data);
    fflush(stdout);

    char **bki = readfile(st.bki_file);
    check_bki_release(st, bki);
    /* The script's quoted strings resolve doubled single quotes and
     * backslashes, so both are doubled to keep the name as given. */
    bki = replace_token(bki, "ZEQUANTO",
                        ("\"" + double_chars(st.effective_user, "\\'") + "\"").c_str());
    bki = replace_token(bki, "ENCODING", st.encodingid);

    setenv("LC_COLLATE", st.lc_collate, 1);
    setenv("LC_CTYPE", st.lc_ctype, 1);
    unsetenv("LC_ALL");
    unsetenv("ZQCLIENTENCODING");

    std::string cmd = shell_quote(st.backend_exec) + " -boot -x1 " + kBootOptions +
                      (opts.debug ? " -d 5" : "") + " template1";
    FILE *child = popen_check(cmd.c_str());
    for (char **line = bki; *line != nullptr; line++) {
        write_child(st, child, *line);
        free(*line);
    }
    free(bki);
    finish_child(child);
    check_ok(st);
}

void setup_auth(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {
        "CREATE TRIGGER zq_sync_zq_database   AFTER INSERT OR UPDATE OR DELETE ON zq_database   "
        "FOR EACH STATEMENT EXECUTE PROCEDURE flatfile_update_trigger();\n",
        "CREATE TRIGGER zq_sync_zq_authid   AFTER INSERT OR UPDATE OR DELETE ON zq_authid   FOR "
        "EACH STATEMENT EXECUTE PROCEDURE flatfile_update_trigger();\n",
        "CREATE TRIGGER zq_sync_zq_auth_members   AFTER INSERT OR UPDATE OR DELETE ON "
        "zq_auth_members   FOR EACH STATEMENT EXECUTE PROCEDURE flatfile_update_trigger();\n",
        "REVOKE ALL on zq_authid FROM public;\n",
    };
    run_statements(st, stmts);
}

/* The new superuser's password, from the terminal or the password file
 * (malloc'd). */
char *read_password(const SetupOptions &opts)
{
    if (opts.pwprompt) {
        char *pwd1 = simple_prompt("Enter new superuser password: ", 100, false);
        char *pwd2 = simple_prompt("Enter it again: ", 100, false);
        if (pwd1 == nullptr || pwd2 == nullptr || strcmp(pwd1, pwd2) != 0) {
            fprintf(stderr, "Passwords didn't match.\n");
            exit_nicely();
        }
        free(pwd2);
        return pwd1;
    }
    FILE *f = fopen(opts.pwfilename, "r");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname,
                opts.pwfilename, strerror(errno));
        exit_nicely();
    }
    char buf[1024];
    errno = 0;
    if (fgets(buf, sizeof(buf), f) == nullptr) {
        fprintf(stderr, "%s: could not read password from file \"%s\": %s\n", progname,
                opts.pwfilename, strerror(errno));
        exit_nicely();
    }
    fclose(f);
    size_t len = strlen(buf);
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
        buf[--len] = '\0';
    return xstrdup(buf);
}

void get_set_pwd(const SetupOptions &opts, SetupState &st)
{
    char *pwd = read_password(opts);
    std::string stmt = "ALTER USER " + quote_ident(st.effective_user) + " WITH PASSWORD '" +
                       double_chars(pwd, "'\\") + "';\n";
    memset(pwd, 0, strlen(pwd));
    free(pwd);
    const char *stmts[] = {stmt.c_str()};
    run_statements(st, stmts);
    std::fill(stmt.begin(), stmt.end(), '\0');
}

/* After get_set_pwd's check_ok: the flat file of roles must exist. */
void check_password_file(const SetupState &st)
{
    std::string path = std::string(st.zq_data) + "/global/zq_auth";
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        fprintf(stderr, "%s: The password file was not generated. Please report this problem.\n",
                progname);
        exit_nicely();
    }
}

void unlimit_systables(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {
        "ALTER TABLE zq_attrdef CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_authid CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_constraint CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_database CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_description CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_proc CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_rewrite CREATE TOAST TABLE;\n",
        "ALTER TABLE zq_statistic CREATE TOAST TABLE;\n",
    };
    run_statements(st, stmts);
}

void setup_depend(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {
        "DELETE FROM zq_depend;\n",
        "VACUUM zq_depend;\n",
        "DELETE FROM zq_shdepend;\n",
        "VACUUM zq_shdepend;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_class;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_proc;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_type;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_cast;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_constraint;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_attrdef;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_language;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_operator;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_opclass;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_rewrite;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_trigger;\n",
        "INSERT INTO zq_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM zq_namespace     WHERE "
        "nspname LIKE 'zq%';\n",
        "INSERT INTO zq_shdepend SELECT 0, 0, 0, tableoid, oid, 'p'  FROM zq_authid;\n",
    };
    run_statements(st, stmts);
}

void setup_sysviews(const SetupOptions &, SetupState &st)
{
    run_file(st, st.system_views_file, true);
}

void setup_description(const SetupOptions &, SetupState &st)
{
    std::string copy =
        "COPY tmp_zq_description FROM '" + double_chars(st.desc_file, "'\\") + "';\n";
    const char *stmts[] = {
        "CREATE TEMP TABLE tmp_zq_description ( \tobjoid oid, \tclassname name, \tobjsubid int4, "
        "\tdescription text) WITHOUT OIDS;\n",
        copy.c_str(),
        "INSERT INTO zq_description  SELECT t.objoid, c.oid, t.objsubid, t.description   FROM "
        "tmp_zq_description t, zq_class c     WHERE c.relname = t.classname;\n",
    };
    run_statements(st, stmts);
}

void setup_conversion(const SetupOptions &, SetupState &st)
{
    run_file(st, st.conversion_file, false, "DROP CONVERSION");
}

void setup_privileges(const SetupOptions &, SetupState &st)
{
    /* Every table, view and sequence without privileges becomes readable
     * by everyone, granted by the superuser; not the column statistics,
     * whose most common values and histograms show the contents of tables
     * a role may not read. */
    std::string acl = "{" + array_element("=r/" + quote_ident(st.effective_user)) + "}";
    std::string update = "UPDATE zq_class   SET relacl = " + escape_literal(acl) +
                         "   WHERE relkind IN ('r', 'v', 'S') AND relacl IS NULL;\n";
    const char *stmts[] = {
        update.c_str(),
        "REVOKE ALL ON zq_statistic FROM public;\n",
        "GRANT USAGE ON SCHEMA zq_catalog TO PUBLIC;\n",
        "GRANT CREATE, USAGE ON SCHEMA public TO PUBLIC;\n",
    };
    run_statements(st, stmts);
}

void setup_schema(const SetupOptions &, SetupState &st)
{
    run_file(st, st.info_schema_file, true);
    std::string update =
        std::string("UPDATE information_schema.sql_implementation_info   SET character_value = '") +
        st.infoversion + "'   WHERE implementation_info_name = 'DBMS VERSION';\n";
    std::string copy =
        "COPY information_schema.sql_features   (feature_id, feature_name, sub_feature_id,   "
        "sub_feature_name, is_supported, comments)  FROM '" +
        double_chars(st.features_file, "'\\") + "';\n";
    const char *stmts[] = {update.c_str(), copy.c_str()};
    run_statements(st, stmts);
}

void vacuum_db(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {"ANALYZE;\nVACUUM FULL;\nVACUUM FREEZE;\n"};
    run_statements(st, stmts);
}

void make_template0(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {
        "CREATE DATABASE template0;\n",
        "UPDATE zq_database SET \tdatistemplate = 't', \tdatallowconn = 'f'     WHERE datname = "
        "'template0';\n",
        "UPDATE zq_database SET datlastsysoid =     (SELECT oid FROM zq_database     WHERE datname "
        "= 'template0');\n",
        "REVOKE CREATE,TEMPORARY ON DATABASE template1 FROM public;\n",
        "REVOKE CREATE,TEMPORARY ON DATABASE template0 FROM public;\n",
        "VACUUM FULL zq_database;\n",
    };
    run_statements(st, stmts);
}

void make_zequanto(const SetupOptions &, SetupState &st)
{
    static const char *const stmts[] = {"CREATE DATABASE zequanto;\n"};
    run_statements(st, stmts);
}

struct SetupStep {
    const char *progress;
    void (*run)(const SetupOptions &opts, SetupState &st);
    bool ready;         /* the server runs the step's commands */
    bool password_only; /* only with -W or --pwfile */
};

/* In order; every step's commands exist now (a step not ready would
 * print "(not available yet)" in place of "ok"). */
const SetupStep kSteps[] = {
    {"initializing zq_authid ... ", setup_auth, true, false},
    {"setting password ... ", get_set_pwd, true, true},
    {"enabling unlimited row size for system tables ... ", unlimit_systables, true, false},
    {"initializing dependencies ... ", setup_depend, true, false},
    {"creating system views ... ", setup_sysviews, true, false},
    {"loading zq_description ... ", setup_description, true, false},
    {"creating conversions ... ", setup_conversion, true, false},
    {"setting privileges on built-in objects ... ", setup_privileges, true, false},
    {"creating information schema ... ", setup_schema, true, false},
    {"vacuuming database template1 ... ", vacuum_db, true, false},
    {"copying template1 to template0 ... ", make_template0, true, false},
    {"copying template1 to zequanto ... ", make_zequanto, true, false},
};

} // namespace

void check_bki_release(const SetupState &st, char **bki)
{
    std::string header = std::string("# ZequantoDB ") + st.short_version + "\n";
    if (bki[0] == nullptr || header != bki[0]) {
        fprintf(stderr,
                "%s: input file \"%s\" does not belong to ZequantoDB %s\n"
                "Check your installation or specify the correct path using the option -L.\n",
                progname, st.bki_file, ZQ_VERSION);
        exit_nicely();
    }
}

void run_setup_steps(const SetupOptions &opts, SetupState &st)
{
    bootstrap_template1(opts, st);
    set_short_version(st, "base/1");

    for (const SetupStep &step : kSteps) {
        if (step.password_only && !opts.sets_password())
            continue;
        printf("%s", step.progress);
        fflush(stdout);
        if (!step.ready) {
            check_not_available();
            continue;
        }
        step.run(opts, st);
        check_ok(st);
        if (step.run == get_set_pwd)
            check_password_file(st);
    }
}
