// Autovacuum's decisions as tables of cases: a table's thresholds from
// zq_autovac or the settings, what a TOAST table's need does to its table,
// and which database a run picks (wrap-around first).
#include <cstring>
#include <string>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/autovacuum.h"
#include "server/process/zqstat.h"
#include "tests/support/zq_test.h"
#include "tests/support/setting_scope.h"

using namespace zq_autovac;

namespace
{

// Feeds hand-built catalog rows and statistics to table_decision, resolve_toast, choose_database
// and whole_db_freeze, and compares their answers with tables of expected results. ClassRow,
// AutovacRow and Stats zero a struct and set just the fields the decisions are tested on.
// AutovacDecisions pins the global settings before its tests, since table_decision falls back on
// them wherever a row is absent or holds -1. Results come back as AutovacTable entries in two
// lists, which resolve_toast then reads together. The database tests need no fixture, because
// choose_database and whole_db_freeze get their input as arguments.
FormData_zq_class ClassRow(char relkind, float4 reltuples, Oid toast = InvalidOid)
{
    FormData_zq_class row;
    memset(&row, 0, sizeof(row));
    row.relkind = relkind;
    row.reltuples = reltuples;
    row.reltoastrelid = toast;
    return row;
}

/* A zq_autovac row; -1 leaves a value to the settings. */
FormData_zq_autovac AutovacRow(bool enabled, int vac_base, float4 vac_scale, int anl_base = -1,
                               float4 anl_scale = -1)
{
    FormData_zq_autovac row;
    memset(&row, 0, sizeof(row));
    row.enabled = enabled;
    row.vac_base_thresh = vac_base;
    row.vac_scale_factor = vac_scale;
    row.anl_base_thresh = anl_base;
    row.anl_scale_factor = anl_scale;
    // The cost fields start at -1, so a test that wants a table's own cost values sets them on the
    // returned row.
    row.vac_cost_delay = -1;
    row.vac_cost_limit = -1;
    return row;
}

// With live_at_analyze left at 0 all live and dead rows count as changed since ANALYZE:
// Stats(5000, 5000) means 10000 changed rows.
StatTabEntry Stats(int64 live, int64 dead, int64 live_at_analyze = 0)
{
    StatTabEntry e;
    memset(&e, 0, sizeof(e));
    e.n_live_tuples = live;
    e.n_dead_tuples = dead;
    e.last_anl_tuples = live_at_analyze;
    return e;
}

// Saves the autovacuum and vacuum cost settings, sets known values for a test and puts the old
// ones back. The settings are globals, so a value left changed would reach later tests in the same
// process.
class AutovacDecisions : public testing::Test
{
  protected:
    void SetUp() override
    {
        // TearDown restores these by position, so the order here and the indices there must change
        // together.
        saved_thresh_ = {autovacuum_vac_thresh, autovacuum_anl_thresh, VacuumCostLimit,
                         VacuumCostDelay, autovacuum_vac_cost_limit, autovacuum_vac_cost_delay};
        saved_scale_ = {autovacuum_vac_scale, autovacuum_anl_scale};
        // With reltuples 1000 these give 1000 + 0.4 * 1000 = 1400 for vacuum and 500 + 0.2 * 1000
        // = 700 for analyze.
        autovacuum_vac_thresh = 1000;
        autovacuum_vac_scale = 0.4;
        autovacuum_anl_thresh = 500;
        autovacuum_anl_scale = 0.2;
        // -1 passes the choice on to VacuumCostLimit and VacuumCostDelay, so a table without
        // values of its own gets 200 and 0.
        autovacuum_vac_cost_limit = -1;
        autovacuum_vac_cost_delay = -1;
        VacuumCostLimit = 200;
        VacuumCostDelay = 0;
    }
    void TearDown() override
    {
        autovacuum_vac_thresh = saved_thresh_[0];
        autovacuum_anl_thresh = saved_thresh_[1];
        VacuumCostLimit = saved_thresh_[2];
        VacuumCostDelay = saved_thresh_[3];
        autovacuum_vac_cost_limit = saved_thresh_[4];
        autovacuum_vac_cost_delay = saved_thresh_[5];
        autovacuum_vac_scale = saved_scale_[0];
        autovacuum_anl_scale = saved_scale_[1];
    }
    std::vector<int> saved_thresh_;
    std::vector<double> saved_scale_;
};

TEST_F(AutovacDecisions, Thresholds)
{
    // Vacuum values equal the settings, but the analyze limit is 100 + 0.1 * 1000 = 200 instead of
    // 700, which shows where a limit came from.
    FormData_zq_autovac row1000 = AutovacRow(true, 1000, 0.4f, 100, 0.1f);
    FormData_zq_autovac rowDefaults = AutovacRow(true, -1, -1);
    struct Case {
        const char *what;
        const FormData_zq_autovac *av;
        // The cases for vacuum alone set live_at_analyze equal to dead: 0 + 1401 - 1401 is 0
        // changed rows, which keeps analyze out of the result.
        int64 live, dead, live_at_analyze;
        bool vacuum, analyze;
    } cases[] = {
        /* reltuples 1000, base 1000, scale 0.4: more than 1400 dead rows */
        {"row: 1400 dead", &row1000, 0, 1400, 1400, false, false},
        {"row: 1401 dead", &row1000, 0, 1401, 1401, true, false},
        {"settings: 1400 dead", nullptr, 0, 1400, 1400, false, false},
        {"settings: 1401 dead", nullptr, 0, 1401, 1401, true, false},
        {"row of -1 values: 1401 dead", &rowDefaults, 0, 1401, 1401, true, false},
        /* analyze: live + dead - live at ANALYZE above 100 + 0.1 * 1000 */
        {"row: 200 changed", &row1000, 1200, 0, 1000, false, false},
        {"row: 201 changed", &row1000, 1201, 0, 1000, false, true},
        {"settings: 701 changed", nullptr, 1701, 0, 1000, false, true},
        {"settings: both", nullptr, 3000, 1500, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FormData_zq_class cls = ClassRow('r', 1000);
        StatTabEntry st = Stats(c.live, c.dead, c.live_at_analyze);
        List *tables = NIL, *toast = NIL;
        table_decision(16384, "t", &cls, c.av, &st, &tables, &toast);
        // An ordinary table, relkind 'r', must not end up in the TOAST list.
        EXPECT_EQ(toast, NIL);
        // A table with nothing to do, and no TOAST table, gets no entry at all, so there is no
        // first element to look at.
        if (!c.vacuum && !c.analyze) {
            EXPECT_EQ(tables, NIL);
            continue;
        }
        ASSERT_EQ(list_length(tables), 1);
        auto *tab = static_cast<AutovacTable *>(linitial(tables));
        EXPECT_EQ(tab->relid, 16384u);
        EXPECT_EQ(tab->dovacuum, c.vacuum);
        EXPECT_EQ(tab->doanalyze, c.analyze);
        EXPECT_EQ(tab->vacuum_cost_limit, 200);
    }
}

TEST_F(AutovacDecisions, CostSettingsAndTheStatisticsCatalog)
{
    // With reltuples 0 the scale factors add nothing: 5000 dead rows exceed the base of 1000 and
    // 10000 changed rows the base of 500, so both actions are due.
    FormData_zq_class cls = ClassRow('r', 0);
    StatTabEntry st = Stats(5000, 5000);
    FormData_zq_autovac row = AutovacRow(true, -1, -1);
    row.vac_cost_limit = 77;
    row.vac_cost_delay = 5;
    List *tables = NIL, *toast = NIL;
    table_decision(16384, "t", &cls, &row, &st, &tables, &toast);
    // Changed between the calls: the second table has no row and must pick up 20, while the first
    // entry keeps the 5 from its row.
    autovacuum_vac_cost_delay = 20;
    table_decision(16385, "u", &cls, nullptr, &st, &tables, &toast);
    /* ANALYZE never runs on the statistics catalog. */
    table_decision(ZQ_STATISTIC_RELATION_ID, "zq_statistic", &cls, nullptr, &st, &tables,
                   &toast);
    ASSERT_EQ(list_length(tables), 3);
    auto *a = static_cast<AutovacTable *>(list_nth(tables, 0));
    auto *b = static_cast<AutovacTable *>(list_nth(tables, 1));
    auto *s = static_cast<AutovacTable *>(list_nth(tables, 2));
    EXPECT_EQ(std::vector<int>({a->vacuum_cost_limit, a->vacuum_cost_delay}),
              std::vector<int>({77, 5}));
    EXPECT_EQ(std::vector<int>({b->vacuum_cost_limit, b->vacuum_cost_delay}),
              std::vector<int>({200, 20}));
    // The same statistics call for both actions on an ordinary table, so only the relation's OID
    // can have removed the analyze.
    EXPECT_TRUE(s->dovacuum);
    EXPECT_FALSE(s->doanalyze);
}

TEST_F(AutovacDecisions, ToastTables)
{
    constexpr Oid kTable = 16384, kToast = 16390;
    FormData_zq_class table = ClassRow('r', 1000, kToast);
    FormData_zq_class toastRow = ClassRow('t', 1000);
    // No dead rows and 1000 + 0 - 1000 = 0 changed rows: a table that needs nothing by itself.
    StatTabEntry quiet = Stats(1000, 0, 1000);
    // 5000 dead rows are well above the limit of 1400.
    StatTabEntry busy = Stats(0, 5000);
    FormData_zq_autovac disabled = AutovacRow(false, -1, -1);

    struct Case {
        const char *what;
        const FormData_zq_autovac *tableRow;
        const StatTabEntry *tableStats;
        const StatTabEntry *toastStats;
        bool vacuumed;
    } cases[] = {
        {"the TOAST table's need", nullptr, &quiet, &busy, true},
        {"neither needs it", nullptr, &quiet, &quiet, false},
        {"disabled table with a busy TOAST table", &disabled, &busy, &busy, false},
        {"no statistics of the table", nullptr, nullptr, &busy, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        List *tables = NIL, *toast = NIL;
        table_decision(kTable, "t", &table, c.tableRow, c.tableStats, &tables, &toast);
        /* The TOAST table has no zq_autovac row of its own. */
        table_decision(kToast, "zq_toast_16384", &toastRow, nullptr, c.toastStats, &tables,
                       &toast);
        std::string log = zq_capture_stderr([&] {
            ZqSettingScope level(log_min_messages, DEBUG2);
            // Runs after both decisions, since it needs the table's entry and its TOAST table's
            // entry to pass the need from one to the other.
            resolve_toast(tables, toast);
        });

        bool vacuumed = false;
        ListCell *cell;
        foreach (cell, tables) {
            auto *tab = static_cast<AutovacTable *>(lfirst(cell));
            // An entry alone does not prove a vacuum, so both the OID and dovacuum are checked.
            vacuumed |= tab->relid == kTable && tab->dovacuum;
        }
        // One flag serves both the result and the log message, because no case has the table
        // vacuumed for its own dead rows.
        EXPECT_EQ(vacuumed, c.vacuumed);
        EXPECT_EQ(log.rfind("DEBUG:", 0) == 0 &&
                      log.find("autovac: VACUUM 16384 because of TOAST table") != std::string::npos,
                  c.vacuumed)
            << log;
    }
}

TEST(AutovacDatabaseChoice, WrapAroundFirstThenTheLongestUnvisited)
{
    constexpr TransactionId kNext = 2000000000u;
    // Its age is kWraparoundAge + 1, the first that forces a whole-database run; at exactly
    // kWraparoundAge the choice is still an ordinary one.
    constexpr TransactionId kOld = kNext - (TransactionId)kWraparoundAge - 1;
    constexpr TransactionId kOlder = kOld - 10;
    StatDBEntry early, late, dropping;
    memset(&early, 0, sizeof(early));
    memset(&late, 0, sizeof(late));
    memset(&dropping, 0, sizeof(dropping));
    early.last_autovac_time = 100;
    late.last_autovac_time = 200;
    // Its last_autovac_time is 0, earlier than late's 200, so without the check of destroy it
    // would win as longest unvisited.
    dropping.destroy = 5;

    struct Db {
        StatDBEntry *entry;
        // Either value past the age limit is enough: one case has only vacuum too old, the others
        // only frozen.
        TransactionId frozen, vacuum;
    };
    struct Case {
        const char *what;
        std::vector<Db> dbs;
        // Index into dbs, or -1 when no database qualifies.
        int chosen;
        bool whole_db;
    } cases[] = {
        {"never used since the reset: skipped", {{nullptr, kNext, kNext}, {&late, kNext, kNext}}, 1,
         false},
        {"longest since the last run", {{&late, kNext, kNext}, {&early, kNext, kNext}}, 1, false},
        {"being dropped: skipped", {{&dropping, kNext, kNext}, {&late, kNext, kNext}}, 1, false},
        {"nothing to do", {{nullptr, kNext, kNext}}, -1, false},
        {"age exactly at the limit", {{&late, kNext - kWraparoundAge, kNext}}, 0, false},
        {"wrap-around wins", {{&early, kNext, kNext}, {&late, kOld, kNext}}, 1, true},
        {"wrap-around without statistics", {{&early, kNext, kNext}, {nullptr, kNext, kOld}}, 1,
         true},
        {"the oldest wrap-around", {{&late, kOld, kNext}, {&early, kOlder, kNext}}, 1, true},
        {"wrap-around seen first", {{&late, kOlder, kNext}, {&early, kNext, kNext}}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AutovacDatabase> dbs;
        for (const Db &d : c.dbs) {
            AutovacDatabase a;
            memset(&a, 0, sizeof(a));
            a.entry = d.entry;
            a.frozenxid = d.frozen;
            a.vacuumxid = d.vacuum;
            dbs.push_back(a);
        }
        // Starts as true so that a call which leaves it unset fails the cases expecting false,
        // including the one that returns -1.
        bool whole_db = true;
        EXPECT_EQ(choose_database(dbs.data(), (int)dbs.size(), kNext, &whole_db), c.chosen);
        EXPECT_EQ(whole_db, c.whole_db);
    }
    // The cases are computed from the constant and would follow a change of it; this pins the
    // number itself.
    EXPECT_EQ(kWraparoundAge, 1610512733);
}

TEST(AutovacDatabaseChoice, WholeDatabaseFreeze)
{
    struct Case {
        // Freezing is expected when connections are not allowed or the database is a template;
        // only an ordinary database open to connections goes without.
        bool allowconn, istemplate, freeze;
    } cases[] = {
        {true, false, false},
        {false, false, true},
        {true, true, true},
        {false, true, true},
    };
    for (const Case &c : cases) {
        FormData_zq_database db;
        memset(&db, 0, sizeof(db));
        db.datallowconn = c.allowconn;
        db.datistemplate = c.istemplate;
        EXPECT_EQ(whole_db_freeze(&db), c.freeze) << c.allowconn << c.istemplate;
    }
}

} // namespace
