/*
 * Fast-path function calls ('F'): one SQL-callable function called by OID
 * with text or binary arguments, its result sent back in a 'V' message,
 * without parsing or planning.  The main loop opens the transaction
 * command and snapshot around the call.
 *
 * Protocol 2 calls carry no length, so they are read from the socket here
 * (GetOldFunctionMessage) into the protocol 3 layout; their arguments and
 * result are always binary.  A bad size in such a call cannot be skipped
 * over, so it ends the session; in protocol 3 the framing layer has read
 * the whole message and a bad size is an ordinary ERROR.
 */
#include "server/process/fastpath.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/catalog_types.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/process/extended_query.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/transam/xact.h"

namespace
{

/* What one call needs to know of the function. */
struct fp_info {
    Oid funcid; /* 0 until the record is complete */
    FmgrInfo flinfo;
    Oid namespace_;
    Oid rettype;
    Oid argtypes[FUNC_MAX_ARGS];
};

bool old_protocol(void)
{
    return ZQ_PROTOCOL_MAJOR(FrontendProtocol) < 3;
}

[[noreturn]] void bad_argument_count(int nargs, int required)
{
    ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                    errmsg("function call message contains %d arguments but function requires %d",
                           nargs, required)));
    abort();
}

void fetch_fp_info(Oid func_id, fp_info *fip)
{
    memset(fip, 0, sizeof(*fip));
    /* The catalog row first: an OID of no function is the client's error,
     * not the internal one of the function manager's look-up. */
    HeapTuple func_htp = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(func_id), 0, 0, 0);
    if (!HeapTupleIsValid(func_htp))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("function with OID %u does not exist", func_id)));
    auto *pp = (Form_zq_proc)GETSTRUCT(func_htp);
    if (pp->pronargs > FUNC_MAX_ARGS)
        elog(ERROR, "function %s has more than %d arguments", NameStr(pp->proname), FUNC_MAX_ARGS);
    fip->namespace_ = pp->pronamespace;
    fip->rettype = pp->prorettype;
    memcpy(fip->argtypes, pp->proargtypes.values, pp->pronargs * sizeof(Oid));
    ReleaseSysCache(func_htp);
    fmgr_info(func_id, &fip->flinfo);
    fip->funcid = func_id;
}

/* One argument's bytes (a length of -1 is NULL). */
void read_argument(StringInfo msgBuf, fp_info *fip, FunctionCallInfoData *fcinfo, int i,
                   int16 format)
{
    int argsize = (int)wz_getmsgint(msgBuf, 4);
    if (argsize == -1) {
        fcinfo->argnull[i] = true;
        return;
    }
    fcinfo->argnull[i] = false;
    if (argsize < 0)
        ereport(ERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                        errmsg("invalid argument size %d in function call message", argsize)));
    const char *data = wz_getmsgbytes(msgBuf, argsize);
    fcinfo->arg[i] = ReadProtocolValue(fip->argtypes[i], data, argsize, format,
                                       "function argument", i + 1);
}

/* Protocol 3 arguments; returns the result format. */
int16 parse_fcall_arguments(StringInfo msgBuf, fp_info *fip, FunctionCallInfoData *fcinfo)
{
    int numAFormats;
    int16 *aformats = ReadFormatCodes(msgBuf, &numAFormats);
    int nargs = (int16)wz_getmsgint(msgBuf, 2);
    if (fip->flinfo.fn_nargs != nargs || nargs > FUNC_MAX_ARGS)
        bad_argument_count(nargs, fip->flinfo.fn_nargs);
    fcinfo->nargs = (int16)nargs;
    if (numAFormats > 1 && numAFormats != nargs)
        ereport(ERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION),
                 errmsg("function call message contains %d argument formats but %d arguments",
                        numAFormats, nargs)));
    for (int i = 0; i < nargs; i++) {
        read_argument(msgBuf, fip, fcinfo, i, FormatCodeOf(i, numAFormats, aformats));
    }
    return (int16)wz_getmsgint(msgBuf, 2);
}

/* Protocol 2 arguments: all binary; the result is binary too. */
int16 parse_fcall_arguments_20(StringInfo msgBuf, fp_info *fip, FunctionCallInfoData *fcinfo)
{
    int nargs = (int)wz_getmsgint(msgBuf, 4);
    if (fip->flinfo.fn_nargs != nargs || nargs > FUNC_MAX_ARGS)
        bad_argument_count(nargs, fip->flinfo.fn_nargs);
    fcinfo->nargs = (int16)nargs;
    for (int i = 0; i < nargs; i++)
        read_argument(msgBuf, fip, fcinfo, i, 1);
    return 1;
}

void SendFunctionResult(Datum retval, bool isnull, Oid rettype, int16 format)
{
    bool newstyle = !old_protocol();
    StringInfoData buf;
    wz_beginmessage(&buf, 'V');
    if (isnull) {
        if (newstyle)
            wz_sendint(&buf, -1, 4);
    } else {
        if (!newstyle)
            wz_sendbyte(&buf, 'G');
        if (format == 0) {
            Oid typoutput;
            bool typisvarlena;
            getTypeOutputInfo(rettype, &typoutput, &typisvarlena);
            char *outputstr = DatumGetCString(OidFunctionCall1(typoutput, retval));
            wz_sendcountedtext(&buf, outputstr, (int)strlen(outputstr), false);
            pfree(outputstr);
        } else if (format == 1) {
            Oid typsend;
            bool typisvarlena;
            getTypeBinaryOutputInfo(rettype, &typsend, &typisvarlena);
            bytea *outputbytes = ZQ_DETOAST_DATUM(OidFunctionCall1(typsend, retval));
            int len = (int)(VARSIZE(outputbytes) - 4);
            wz_sendint(&buf, len, 4);
            wz_sendbytes(&buf, VARDATA(outputbytes), len);
            pfree(outputbytes);
        } else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unsupported format code: %d", format)));
    }
    if (!newstyle)
        wz_sendbyte(&buf, '0');
    wz_endmessage(&buf);
}

/* Reads a network-order int32 from the socket, appends it raw to buf and
 * gives its value; 0 or EOF. */
int copy_raw_int32(StringInfo buf, int32 *value)
{
    char word[4];
    if (wz_getbytes(word, 4) != 0)
        return EOF;
    appendBinaryStringInfo(buf, word, 4);
    uint32 n;
    memcpy(&n, word, 4);
    *value = (int32)ntohl(n);
    return 0;
}

} // namespace

namespace
{

/* Reads a protocol 2 call from the socket into msgBuf in the protocol 3
 * layout (integers in network order); 0 or EOF. */
int GetOldFunctionMessage(StringInfo buf)
{
    /* The ignored string, the function OID and the argument count. */
    if (wz_getstring(buf) != 0)
        return EOF;
    int32 oid, nargs;
    if (copy_raw_int32(buf, &oid) != 0 || copy_raw_int32(buf, &nargs) != 0)
        return EOF;

    for (int32 i = 0; i < nargs; i++) {
        int32 argsize;
        if (copy_raw_int32(buf, &argsize) != 0)
            return EOF;
        if (argsize < -1)
            ereport(FATAL, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("invalid argument size %d in function call message", argsize)));
        if (argsize > 0) {
            enlargeStringInfo(buf, argsize);
            if (wz_getbytes(buf->data + buf->len, (size_t)argsize) != 0)
                return EOF;
            buf->len += argsize;
            buf->data[buf->len] = '\0';
        }
    }
    return 0;
}

} // namespace

int HandleFunctionRequest(StringInfo msgBuf)
{
    if (old_protocol() && GetOldFunctionMessage(msgBuf) != 0) {
        ereport(COMMERROR, (errcode(ERRCODE_PROTOCOL_VIOLATION),
                            errmsg("unexpected EOF on client connection")));
        return EOF;
    }
    if (IsAbortedTransactionBlockState())
        ereport(ERROR, (errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
                        errmsg("current transaction is aborted, commands ignored until end of "
                               "transaction block")));

    if (old_protocol())
        (void)wz_getmsgstring(msgBuf);
    Oid fid = (Oid)wz_getmsgint(msgBuf, 4);

    fp_info my_fp;
    fetch_fp_info(fid, &my_fp);

    AclResult aclresult = zq_namespace_aclcheck(my_fp.namespace_, GetUserId(), ACL_USAGE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(my_fp.namespace_));
    aclresult = zq_proc_aclcheck(fid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(fid));

    FunctionCallInfoData fcinfo;
    memset(&fcinfo, 0, sizeof(fcinfo));
    InitFunctionCallInfoData(fcinfo, &my_fp.flinfo, 0, nullptr, nullptr);
    int16 rformat = old_protocol() ? parse_fcall_arguments_20(msgBuf, &my_fp, &fcinfo)
                                   : parse_fcall_arguments(msgBuf, &my_fp, &fcinfo);
    wz_getmsgend(msgBuf);

    bool callit = true;
    if (my_fp.flinfo.fn_strict) {
        for (int i = 0; i < fcinfo.nargs; i++) {
            if (fcinfo.argnull[i]) {
                callit = false;
                break;
            }
        }
    }
    Datum retval = 0;
    if (callit)
        retval = FunctionCallInvoke(&fcinfo);
    else
        fcinfo.isnull = true;

    SendFunctionResult(retval, fcinfo.isnull, my_fp.rettype, rformat);
    return 0;
}
