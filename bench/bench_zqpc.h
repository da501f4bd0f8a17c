/* The embedded-SQL side of bench_zqpc (bench_zqpc_program.zqc, made C by
 * zqpc at build time). */
#ifndef ZQ_BENCH_BENCH_ZQPC_H
#define ZQ_BENCH_BENCH_ZQPC_H

#ifdef __cplusplus
extern "C" {
#endif

int zqpc_bench_connect(const char *user_name);
void zqpc_bench_disconnect(void);
long zqpc_bench_round_trip(int rows);

#ifdef __cplusplus
}
#endif

#endif
