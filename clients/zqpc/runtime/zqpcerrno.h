/*
 * The values of sqlca.sqlcode.  Errors are negative: the library's own
 * from -1 down, and ZQPC_SQL_ERROR for an error the server reported (its
 * SQLSTATE is in sqlca.sqlstate).
 */
#ifndef ZQPC_ERRNO_H
#define ZQPC_ERRNO_H

#define ZQPC_NO_ERROR 0
#define ZQPC_NOT_FOUND 100

#define ZQPC_OUT_OF_MEMORY (-1)
#define ZQPC_UNSUPPORTED (-2)
#define ZQPC_TOO_MANY_ARGUMENTS (-3)
#define ZQPC_TOO_FEW_ARGUMENTS (-4)
#define ZQPC_TOO_MANY_MATCHES (-5)
#define ZQPC_DATA_FORMAT (-6)
#define ZQPC_MISSING_INDICATOR (-7)
#define ZQPC_EMPTY_QUERY (-8)
#define ZQPC_NO_CONNECTION (-9)
#define ZQPC_CONNECT_FAILED (-10)
#define ZQPC_INVALID_STATEMENT (-11)
#define ZQPC_UNKNOWN_DESCRIPTOR (-12)
#define ZQPC_INVALID_DESCRIPTOR_INDEX (-13)
#define ZQPC_UNKNOWN_DESCRIPTOR_ITEM (-14)
#define ZQPC_VAR_NOT_NUMERIC (-15)
#define ZQPC_VAR_NOT_CHAR (-16)
#define ZQPC_CONNECTION_LOST (-17)

#define ZQPC_SQL_ERROR (-100)

#endif
