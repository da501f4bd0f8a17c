// The system logger's file names and rotations with a fixed clock: when the
// next time-based rotation falls (multiples of the age in local time), and
// which rotations empty the file they move to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "server/foundation/palloc.h"
#include "server/foundation/tz/zq_tz.h"
#include "server/process/syslogger.h"
#include "server/process/syslogger_internal.h"
#include "tests/support/zq_test.h"

namespace
{

zq_time_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return zq_time_t(timegm(&tm));
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

/* The logger's settings and state, put back after each test. */
class SysLoggerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        /* Zones stay in the process's cache once loaded. */
        zq_process_lifetime([] {
            for (const char *zone : {"UTC", "Asia/Kolkata"})
                ASSERT_NE(zq_tzset(zone), nullptr);
        });
        saved_zone_ = global_timezone;
        saved_dir_ = Log_directory;
        saved_name_ = Log_filename;
        saved_age_ = Log_RotationAge;
        saved_truncate_ = Log_truncate_on_rotation;
        char tmpl[] = "/tmp/zqlogXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        Log_directory = const_cast<char *>(dir_.c_str());
    }
    void TearDown() override
    {
        if (zq_syslogger::syslogFile != nullptr)
            fclose(zq_syslogger::syslogFile);
        zq_syslogger::syslogFile = nullptr;
        free(zq_syslogger::last_file_name);
        zq_syslogger::last_file_name = nullptr;
        global_timezone = saved_zone_;
        Log_directory = saved_dir_;
        Log_filename = saved_name_;
        Log_RotationAge = saved_age_;
        Log_truncate_on_rotation = saved_truncate_;
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string Path(const char *name) const { return dir_ + "/" + name; }

    std::string dir_;

  private:
    TimeZoneRecord *saved_zone_;
    char *saved_dir_, *saved_name_;
    int saved_age_;
    bool saved_truncate_;
};

TEST_F(SysLoggerTest, TimeBasedRotationsFallOnLocalMultiplesOfTheAge)
{
    const struct {
        const char *zone;
        int age; /* minutes */
        zq_time_t now;
        zq_time_t next;
    } cases[] = {
        /* 15:40 in India (UTC+5:30): the next full local hour is 16:00,
         * half past in UTC. */
        {"Asia/Kolkata", 60, Utc(2026, 1, 5, 10, 10, 0), Utc(2026, 1, 5, 10, 30, 0)},
        /* Exactly on a full hour: the following one. */
        {"Asia/Kolkata", 60, Utc(2026, 1, 5, 10, 30, 0), Utc(2026, 1, 5, 11, 30, 0)},
        /* A day: local midnight (01:30 on the 6th in India; midnight of
         * the 7th there is 18:30 UTC on the 6th). */
        {"Asia/Kolkata", 1440, Utc(2026, 1, 5, 20, 0, 0), Utc(2026, 1, 6, 18, 30, 0)},
        {"UTC", 60, Utc(2026, 1, 5, 10, 10, 0), Utc(2026, 1, 5, 11, 0, 0)},
        {"UTC", 1440, Utc(2026, 1, 5, 23, 59, 59), Utc(2026, 1, 6, 0, 0, 0)},
        /* 25 minutes: multiples counted from the local epoch. */
        {"UTC", 25, Utc(2026, 1, 5, 0, 1, 0), Utc(2026, 1, 5, 0, 5, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.age));
        global_timezone = zq_tzset(c.zone);
        ASSERT_NE(global_timezone, nullptr);
        Log_RotationAge = c.age;
        zq_syslogger::set_next_rotation_time(c.now);
        EXPECT_EQ(zq_syslogger::next_rotation_time, c.next);
    }

    /* Age 0: no time-based rotation; nothing is computed. */
    Log_RotationAge = 0;
    zq_syslogger::next_rotation_time = 12345;
    zq_syslogger::set_next_rotation_time(Utc(2026, 1, 5, 10, 10, 0));
    EXPECT_EQ(zq_syslogger::next_rotation_time, 12345);
}

TEST_F(SysLoggerTest, FileNames)
{
    global_timezone = zq_tzset("Asia/Kolkata");
    zq_time_t t = Utc(2026, 1, 5, 10, 10, 7);
    const struct {
        const char *pattern;
        std::string expected;
    } cases[] = {
        {"zequantodb-%Y-%m-%d_%H%M%S.log", "zequantodb-2026-01-05_154007.log"},
        {"%a.log", "Mon.log"},
        {"server.log", "server.log." + std::to_string(t)},
    };
    for (const auto &c : cases) {
        Log_filename = const_cast<char *>(c.pattern);
        char *name = zq_syslogger::logfile_getname(t);
        EXPECT_EQ(std::string(name), Path(c.expected.c_str()));
        pfree(name);
    }
}

/* With weekday names and log_truncate_on_rotation, a time-based rotation
 * into last week's file of that day empties it; a size-based rotation, or
 * a time-based one that stays in the same file, appends. */
TEST_F(SysLoggerTest, OnlyTimeBasedRotationsToAnotherFileTruncate)
{
    global_timezone = zq_tzset("UTC");
    Log_filename = const_cast<char *>("%a.log");
    Log_truncate_on_rotation = true;
    Log_RotationAge = 1440;
    WriteFile(Path("Tue.log"), "last tuesday\n");
    WriteFile(Path("Wed.log"), "last wednesday\n");
    WriteFile(Path("Mon.log"), "last monday\n");

    /* The first file of the logger is never truncated. */
    zq_time_t monday = Utc(2026, 1, 5, 12, 0, 0);
    zq_syslogger::logfile_rotate(false, monday);
    write_syslogger_file("monday\n", 7);
    EXPECT_EQ(zq_syslogger::next_rotation_time, Utc(2026, 1, 6, 0, 0, 0));

    /* At midnight: Tuesday's file of last week is emptied. */
    zq_syslogger::logfile_rotate(true, Utc(2026, 1, 6, 0, 0, 1));
    write_syslogger_file("tuesday\n", 8);

    /* A size-based rotation on Wednesday keeps what the file holds. */
    zq_syslogger::logfile_rotate(false, Utc(2026, 1, 7, 12, 0, 0));
    write_syslogger_file("wednesday\n", 10);

    /* A time-based rotation within Wednesday stays in the same file and
     * keeps it too. */
    Log_RotationAge = 60;
    zq_syslogger::set_next_rotation_time(Utc(2026, 1, 7, 12, 0, 0));
    zq_syslogger::logfile_rotate(true, Utc(2026, 1, 7, 13, 0, 0));
    write_syslogger_file("later\n", 6);
    fflush(zq_syslogger::syslogFile);

    EXPECT_EQ(ReadFile(Path("Mon.log")), "last monday\nmonday\n");
    EXPECT_EQ(ReadFile(Path("Tue.log")), "tuesday\n");
    EXPECT_EQ(ReadFile(Path("Wed.log")), "last wednesday\nwednesday\nlater\n");
    EXPECT_EQ(std::string(zq_syslogger::last_file_name), Path("Wed.log"));
}

/* A file that cannot be opened keeps the old one, and automatic rotation
 * stops until the next reload. */
TEST_F(SysLoggerTest, FailedRotationKeepsTheFile)
{
    global_timezone = zq_tzset("UTC");
    Log_filename = const_cast<char *>("%a.log");
    int savedSize = Log_RotationSize;
    zq_syslogger::logfile_rotate(false, Utc(2026, 1, 5, 12, 0, 0));
    FILE *before = zq_syslogger::syslogFile;

    std::string missing = dir_ + "/missing";
    Log_directory = const_cast<char *>(missing.c_str());
    zq_syslogger::logfile_rotate(false, Utc(2026, 1, 6, 12, 0, 0));
    EXPECT_EQ(zq_syslogger::syslogFile, before);
    EXPECT_EQ(Log_RotationAge, 0);
    EXPECT_EQ(Log_RotationSize, 0);
    Log_RotationSize = savedSize;
    Log_directory = const_cast<char *>(dir_.c_str());
}

} // namespace
