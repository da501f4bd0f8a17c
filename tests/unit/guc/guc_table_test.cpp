// The built-in variable table as an external interface: every row must be
// usable by SET, SHOW and the describe-config listing, and the sample
// configuration file must list the variables meant for the file with their
// built-in defaults.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/guc_tables.h"
#include "tests/unit/guc/guc_test_util.h"

namespace
{

int group_count()
{
    int n = 0;
    while (config_group_names[n] != nullptr)
        n++;
    return n;
}

// Text that would break a tab-separated, one-line-per-variable listing.
bool breaks_listing(const char *text)
{
    return text != nullptr && (strchr(text, '\t') != nullptr || strchr(text, '\n') != nullptr);
}

constexpr int known_table_flags = GUCFLAG_LIST | GUCFLAG_QUOTE_LIST | GUCFLAG_HIDE_IN_SHOW_ALL |
                                  GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_REPORT |
                                  GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE |
                                  GUCFLAG_SUPERUSER_VIEW | GUCFLAG_NAME_VALUE;

// The registry, rebuilt from the compiled tables.
std::vector<GucVariable *> builtin_registry()
{
    restore_builtin_tables();
    build_guc_variables();
    GucVariable **vars = get_guc_variables();
    return std::vector<GucVariable *>(vars, vars + GetNumConfigOptions());
}

TEST(GucTable, RowsAreWellFormed)
{
    std::vector<GucVariable *> vars = builtin_registry();
    const int groups = group_count();
    for (size_t i = 0; i < vars.size(); i++) {
        const GucVariable *v = vars[i];
        SCOPED_TRACE(v->name);
        EXPECT_TRUE(v->group >= 0 && v->group < groups);
        EXPECT_TRUE(v->context >= GUC_INTERNAL && v->context <= GUC_USER);
        EXPECT_EQ(v->flags & ~known_table_flags, 0);
        EXPECT_TRUE(v->short_desc != nullptr && v->short_desc[0] != '\0');
        // Absent is null, never the empty text (the settings view shows null).
        EXPECT_TRUE(v->long_desc == nullptr || v->long_desc[0] != '\0');
        EXPECT_FALSE(breaks_listing(v->name) || breaks_listing(v->short_desc) ||
                     breaks_listing(v->long_desc));
        // Names are unique as the registry compares them.
        if (i > 0) {
            EXPECT_LT(guc_name_compare(vars[i - 1]->name, v->name), 0);
        }
        // Only strings hold lists and names.
        if (v->vartype != GUCT_STRING) {
            EXPECT_EQ(v->flags & (GUCFLAG_LIST | GUCFLAG_QUOTE_LIST | GUCFLAG_NAME_VALUE), 0);
        }
        if (v->flags & GUCFLAG_QUOTE_LIST) {
            EXPECT_TRUE(v->flags & GUCFLAG_LIST);
        }

        // The built-in default must be a value SET itself would accept.
        if (v->vartype == GUCT_INT) {
            auto *c = reinterpret_cast<const GucIntVariable *>(v);
            EXPECT_LE(c->min, c->reset_val);
            EXPECT_LE(c->reset_val, c->max);
        } else if (v->vartype == GUCT_REAL) {
            auto *c = reinterpret_cast<const GucRealVariable *>(v);
            EXPECT_LE(c->min, c->reset_val);
            EXPECT_LE(c->reset_val, c->max);
        } else if (v->vartype == GUCT_STRING) {
            auto *c = reinterpret_cast<const GucStringVariable *>(v);
            EXPECT_FALSE(breaks_listing(c->boot_val));
            if (c->boot_val != nullptr && (v->flags & GUCFLAG_NAME_VALUE)) {
                EXPECT_LT(strlen(c->boot_val), 64u);
            }
        }
    }
}

TEST(GucTable, OldNamesReachTheirNewVariables)
{
    builtin_registry();
    const struct {
        const char *old_name, *new_name;
    } cases[] = {
        {"sort_mem", "work_mem"}, {"SORT_MEM", "work_mem"}, {"vacuum_mem", "maintenance_work_mem"}};
    for (const auto &c : cases) {
        GucVariable *v = find_option(c.old_name, ERROR);
        ASSERT_NE(v, nullptr) << c.old_name;
        EXPECT_STREQ(v->name, c.new_name);
    }
}

// A default as the configuration file writes it.
std::string file_text(const GucVariable *v)
{
    char buf[64];
    switch (v->vartype) {
    case GUCT_BOOL:
        return reinterpret_cast<const GucBoolVariable *>(v)->reset_val ? "on" : "off";
    case GUCT_INT:
        snprintf(buf, sizeof(buf), "%d", reinterpret_cast<const GucIntVariable *>(v)->reset_val);
        return buf;
    case GUCT_REAL:
        snprintf(buf, sizeof(buf), "%g", reinterpret_cast<const GucRealVariable *>(v)->reset_val);
        return buf;
    default: {
        const char *boot = reinterpret_cast<const GucStringVariable *>(v)->boot_val;
        std::string text = "'";
        for (const char *p = boot ? boot : ""; *p; p++)
            text += *p == '\'' ? std::string("''") : std::string(1, *p);
        return text + "'";
    }
    }
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

/* Splits "#name = value   # description" (the value quoted in single quotes,
 * doubled inside, or a word without blanks); false for any other line. */
bool split_setting_line(const std::string &line, std::string *name, std::string *value,
                        std::string *description)
{
    size_t i = 1;
    if (line.empty() || line[0] != '#')
        return false;
    while (i < line.size() && (isalpha((unsigned char)line[i]) || line[i] == '_'))
        i++;
    if (i == 1 || line.compare(i, 3, " = ") != 0)
        return false;
    *name = line.substr(1, i - 1);
    size_t start = i += 3;
    if (i < line.size() && line[i] == '\'') {
        for (i++; i < line.size(); i++) {
            if (line[i] != '\'')
                continue;
            if (i + 1 < line.size() && line[i + 1] == '\'')
                i++;
            else
                break;
        }
        if (i == line.size())
            return false;
        i++;
    } else {
        while (i < line.size() && !isspace((unsigned char)line[i]))
            i++;
    }
    if (i == start)
        return false;
    *value = line.substr(start, i - start);
    size_t blanks = i;
    while (i < line.size() && line[i] == ' ')
        i++;
    if (i == blanks || line.compare(i, 2, "# ") != 0)
        return false;
    *description = line.substr(i + 2);
    return true;
}

struct SampleLine {
    int lineno;
    std::string section, value, comment;
};

TEST(GucTable, SampleFileListsEveryFileSettingWithItsDefault)
{
    std::ifstream in(ZQ_CONF_SAMPLE);
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    // "#name = value   # short description", under a "# GROUP NAME" banner.
    std::map<std::string, SampleLine> sample;
    std::string section;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string name, value, description;
        if (i > 0 && lines[i - 1].rfind("#---", 0) == 0 && lines[i].rfind("# ", 0) == 0)
            section = lines[i].substr(2);
        else if (split_setting_line(lines[i], &name, &value, &description)) {
            EXPECT_TRUE(
                sample.emplace(upper(name), SampleLine{(int)i + 1, section, value, description})
                    .second)
                << "listed twice: " << name;
        }
    }

    // Lines whose value is an illustration rather than the built-in default:
    // file locations relative to the configuration directory, an example
    // class list, and the message locale line the cluster set-up rewrites.
    const std::map<std::string, std::string> illustrations = {
        {"data_directory", "'ConfigDir'"},
        {"hba_file", "'ConfigDir/zq_hba.conf'"},
        {"ident_file", "'ConfigDir/zq_ident.conf'"},
        {"custom_variable_classes", "'myclass'"},
        {"lc_messages", "'C'"},
    };

    for (GucVariable *v : builtin_registry()) {
        SCOPED_TRACE(v->name);
        auto it = sample.find(upper(v->name));
        bool listed = it != sample.end();
        if (v->flags & (GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE)) {
            EXPECT_FALSE(listed) << "not meant for the file";
            if (listed)
                sample.erase(it);
            continue;
        }
        if (!listed) {
            ADD_FAILURE() << "missing from the sample";
            continue;
        }
        const SampleLine &s = it->second;
        SCOPED_TRACE("sample line " + std::to_string(s.lineno));
        auto ill = illustrations.find(v->name);
        EXPECT_EQ(s.value, ill != illustrations.end() ? ill->second : file_text(v));
        EXPECT_EQ(s.comment,
                  std::string(v->short_desc) + (v->context == GUC_ZEQUHUB ? " (restart)" : ""));
        EXPECT_EQ(s.section, upper(config_group_names[v->group]));
        sample.erase(it);
    }
    for (const auto &[name, s] : sample)
        ADD_FAILURE() << "line " << s.lineno << ": " << name << " is no known variable";

    // The cluster set-up program replaces these lines word for word.
    for (const char *key :
         {"#max_connections = 100", "#shared_buffers = 1000", "#lc_messages = 'C'",
          "#lc_monetary = 'C'", "#lc_numeric = 'C'", "#lc_time = 'C'"}) {
        bool found = false;
        for (const std::string &line : lines)
            found = found || line.rfind(key, 0) == 0;
        EXPECT_TRUE(found) << key;
    }
}

} // namespace
