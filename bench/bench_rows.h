/*
 * The rows of the COPY and dump benchmarks: int4, a text of 20 to 40
 * letters and a float8 per row, the same in every run, loaded through the
 * client library; and the Python reference scripts both run.
 */
#ifndef ZQ_BENCH_BENCH_ROWS_H
#define ZQ_BENCH_BENCH_ROWS_H

#include <cstdio>
#include <string>

#include "clients/libwz/libwz.h"

/* Row i in COPY text format, appended to out. */
inline void BenchAppendRow(std::string *out, long i)
{
    char buf[96];
    int textlen = 20 + (int)((i * 7919) % 21);
    int n = snprintf(buf, sizeof(buf), "%ld\t", i);
    out->append(buf, (size_t)n);
    for (int k = 0; k < textlen; k++)
        out->push_back((char)('a' + (i + k) % 26));
    n = snprintf(buf, sizeof(buf), "\t%.6f\n", (double)i / 7.0);
    out->append(buf, (size_t)n);
}

/* COPY of rows 0 .. rows-1 into table, sent in blocks of about 64 kB;
 * true when the COPY succeeded. */
inline bool BenchCopyRows(WZconn *conn, const char *table, long rows)
{
    WZresult *res = WZexec(conn, (std::string("COPY ") + table + " FROM STDIN").c_str());
    bool ok = WZresultStatus(res) == WZRES_COPY_IN;
    WZclear(res);
    std::string block;
    for (long i = 0; ok && i < rows; i++) {
        BenchAppendRow(&block, i);
        if (block.size() >= 65536 || i == rows - 1) {
            ok = WZputline(conn, block.c_str()) == 0;
            block.clear();
        }
    }
    if (ok)
        ok = WZputline(conn, "\\.\n") == 0;
    return WZendcopy(conn) == 0 && ok;
}

/* Runs a Python script (written to dir/ref.py) with the arguments and
 * reads the numbers it prints; false when it fails. */
inline bool BenchRunPython(const std::string &dir, const char *script, const std::string &args,
                           double *first, double *second = nullptr)
{
    std::string path = dir + "/ref.py";
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    fputs(script, f);
    fclose(f);
    FILE *p = popen(("python3 " + path + " " + args).c_str(), "r");
    if (p == nullptr)
        return false;
    int want = second != nullptr ? 2 : 1;
    int n = second != nullptr ? fscanf(p, "%lf %lf", first, second) : fscanf(p, "%lf", first);
    return pclose(p) == 0 && n == want;
}

#endif
