/*
 * sqlca: the outcome of the last embedded statement.  There is one per
 * process; every call of the runtime library resets it first.
 *
 *   sqlcode    0, ZQPC_NOT_FOUND (100), or a negative error (zqpcerrno.h)
 *   sqlstate   the five-character SQLSTATE ("00000" on success; the
 *              server's own code for an error the server reported); not
 *              terminated by a NUL
 *   sqlerrm    the message, with " on line N" of the statement
 *   sqlerrd[1] the OID of a row inserted alone, sqlerrd[2] the number of
 *              rows processed
 *   sqlwarn    [0] 'W' when any warning is set, [1] 'W' when a value was
 *              cut to fit its variable, [2] 'W' when the server warned
 */
#ifndef ZQPC_SQLCA_H
#define ZQPC_SQLCA_H

#define SQLERRMC_LEN 150

#ifdef __cplusplus
extern "C" {
#endif

struct sqlca_t {
    char sqlcaid[8];
    long sqlabc;
    long sqlcode;
    struct {
        int sqlerrml;
        char sqlerrmc[SQLERRMC_LEN];
    } sqlerrm;
    char sqlerrp[8];
    long sqlerrd[6];
    char sqlwarn[8];
    char sqlstate[5];
};

extern struct sqlca_t sqlca;

#ifdef __cplusplus
}
#endif

#endif
