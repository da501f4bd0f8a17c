/*
 * The row senders (see printtup.h).
 *
 * The client's sender keeps, per result column, the output (text) or send
 * (binary) function looked up once; the table is rebuilt only when the
 * slot's descriptor changes (by identity or column count) and freed at
 * shutdown, so one receiver can be started again for the next fetch.
 *
 * Message forms: protocol 3 data rows carry a column count and a length
 * word per value (-1 for null); the older protocols carry a null bitmap
 * (most significant bit first, a set bit for a present value) and, in text
 * form, lengths that count themselves.  Text goes out in the client
 * encoding.
 */
#include "server/process/printtup.h"

#include <cstdio>

#include "server/access/common/heaptuple.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/process/portal.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/list.h"
#include "server/nodes/primnodes.h"
#include "server/process/libzq_be.h"
#include "server/process/pquery.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"

namespace
{

struct PrinttupAttrInfo {
    Oid typoutput; /* text output function */
    Oid typsend;   /* binary send function */
    bool typisvarlena;
    int16 format;   /* 0 text, 1 binary */
    FmgrInfo finfo; /* the chosen function */
};

struct DR_printtup {
    DestReceiver pub;
    Portal portal;
    bool sendDescrip;
    TupleDesc attrinfo; /* the descriptor myinfo was built for */
    int nattrs;
    PrinttupAttrInfo *myinfo;
};

constexpr int CMD_SELECT_OPERATION = 1;

void printtup_startup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    auto *myState = reinterpret_cast<DR_printtup *>(self);
    Portal portal = myState->portal;

    /* The older protocols announce the portal before its rows. */
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) < 3) {
        const char *portalName = portal->name;
        if (portalName == nullptr || portalName[0] == '\0')
            portalName = "blank";
        wz_puttextmessage('P', portalName);
    }
    if (operation == CMD_SELECT_OPERATION && myState->sendDescrip)
        SendRowDescriptionMessage(typeinfo, FetchPortalTargetList(portal), portal->formats);
}

void printtup_prepare_info(DR_printtup *myState, TupleDesc typeinfo, int numAttrs)
{
    int16 *formats = myState->portal->formats;
    if (myState->myinfo != nullptr)
        pfree(myState->myinfo);
    myState->myinfo = nullptr;
    myState->attrinfo = typeinfo;
    myState->nattrs = numAttrs;
    if (numAttrs <= 0)
        return;
    myState->myinfo = palloc0_array(PrinttupAttrInfo, numAttrs);
    for (int i = 0; i < numAttrs; i++) {
        PrinttupAttrInfo *thisState = myState->myinfo + i;
        int16 format = formats != nullptr ? formats[i] : 0;
        thisState->format = format;
        if (format == 0) {
            getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->typoutput,
                              &thisState->typisvarlena);
            fmgr_info(thisState->typoutput, &thisState->finfo);
        } else if (format == 1) {
            getTypeBinaryOutputInfo(typeinfo->attrs[i]->atttypid, &thisState->typsend,
                                    &thisState->typisvarlena);
            fmgr_info(thisState->typsend, &thisState->finfo);
        } else
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("unsupported format code: %d", format)));
    }
}

/* The slot's columns extracted, with the column table current. */
void prepare_row(DR_printtup *myState, TupleTableSlot *slot)
{
    TupleDesc typeinfo = static_cast<TupleDesc>(slot->tupleDesc);
    if (myState->attrinfo != typeinfo || myState->nattrs != typeinfo->natts)
        printtup_prepare_info(myState, typeinfo, typeinfo->natts);
    slot_getallattrs(slot);
}

/* A varlena value as a plain copy when compressed or out of line, else
 * the value itself. */
Datum expanded_value(const PrinttupAttrInfo *thisState, Datum origattr)
{
    if (thisState->typisvarlena)
        return PointerGetDatum(ZQ_DETOAST_DATUM(origattr));
    return origattr;
}

void free_expanded(Datum attr, Datum origattr)
{
    if (DatumGetPointer(attr) != DatumGetPointer(origattr))
        pfree(DatumGetPointer(attr));
}

/* Appends one value in its format; countincludesself for old-protocol
 * text rows. */
void send_value(StringInfo buf, PrinttupAttrInfo *thisState, Datum origattr, bool countincludesself)
{
    Datum attr = expanded_value(thisState, origattr);
    if (thisState->format == 0) {
        char *outputstr = DatumGetCString(FunctionCall1(&thisState->finfo, attr));
        wz_sendcountedtext(buf, outputstr, (int)strlen(outputstr), countincludesself);
        pfree(outputstr);
    } else {
        bytea *outputbytes =
            reinterpret_cast<bytea *>(ZQ_DETOAST_DATUM(FunctionCall1(&thisState->finfo, attr)));
        int len = (int)(VARSIZE(outputbytes) - VARHDRSZ);
        wz_sendint(buf, len, 4);
        wz_sendbytes(buf, VARDATA(outputbytes), len);
        pfree(outputbytes);
    }
    free_expanded(attr, origattr);
}

void printtup(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = reinterpret_cast<DR_printtup *>(self);
    prepare_row(myState, slot);
    int natts = myState->nattrs;
    StringInfoData buf;
    wz_beginmessage(&buf, 'D');
    wz_sendint(&buf, natts, 2);
    for (int i = 0; i < natts; i++) {
        if (slot->isnull[i])
            wz_sendint(&buf, -1, 4);
        else
            send_value(&buf, myState->myinfo + i, slot->values[i], false);
    }
    wz_endmessage(&buf);
}

/* Old-protocol rows: type 'D' (text) or 'B' (binary), a null bitmap, then
 * the present values. */
void printtup_old(TupleTableSlot *slot, DestReceiver *self, char msgtype)
{
    auto *myState = reinterpret_cast<DR_printtup *>(self);
    prepare_row(myState, slot);
    int natts = myState->nattrs;
    StringInfoData buf;
    wz_beginmessage(&buf, msgtype);

    int j = 0;
    int k = 1 << 7;
    for (int i = 0; i < natts; ++i) {
        if (!slot->isnull[i])
            j |= k;
        k >>= 1;
        if (k == 0) {
            wz_sendint(&buf, j, 1);
            j = 0;
            k = 1 << 7;
        }
    }
    if (k != (1 << 7))
        wz_sendint(&buf, j, 1);

    for (int i = 0; i < natts; ++i) {
        if (slot->isnull[i])
            continue;
        send_value(&buf, myState->myinfo + i, slot->values[i], msgtype == 'D');
    }
    wz_endmessage(&buf);
}

void printtup_20(TupleTableSlot *slot, DestReceiver *self)
{
    printtup_old(slot, self, 'D');
}

void printtup_internal_20(TupleTableSlot *slot, DestReceiver *self)
{
    printtup_old(slot, self, 'B');
}

void printtup_shutdown(DestReceiver *self)
{
    auto *myState = reinterpret_cast<DR_printtup *>(self);
    if (myState->myinfo != nullptr)
        pfree(myState->myinfo);
    myState->myinfo = nullptr;
    myState->attrinfo = nullptr;
}

void printtup_destroy(DestReceiver *self)
{
    pfree(self);
}

void printatt(unsigned attributeId, Form_zq_attribute attributeP, const char *value)
{
    printf("\t%2d: %s%s%s%s\t(typeid = %u, len = %d, typmod = %d, byval = %c)\n", attributeId,
           NameStr(attributeP->attname), value != nullptr ? " = \"" : "",
           value != nullptr ? value : "", value != nullptr ? "\"" : "",
           (unsigned int)attributeP->atttypid, attributeP->attlen, attributeP->atttypmod,
           attributeP->attbyval ? 't' : 'f');
}

} // namespace

DestReceiver *printtup_create_DR(DestKind dest, Portal portal)
{
    auto *self = palloc0_object(DR_printtup);
    if (ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3)
        self->pub.receiveSlot = printtup;
    else if (portal->formats != nullptr && portal->formats[0] != 0)
        self->pub.receiveSlot = printtup_internal_20;
    else
        self->pub.receiveSlot = printtup_20;
    self->pub.rStartup = printtup_startup;
    self->pub.rShutdown = printtup_shutdown;
    self->pub.rDestroy = printtup_destroy;
    self->pub.mydest = dest;
    self->portal = portal;
    self->sendDescrip = (dest == DestRemote);
    return &self->pub;
}

void SendRowDescriptionMessage(TupleDesc typeinfo, List *targetlist, int16 *formats)
{
    int natts = typeinfo->natts;
    int proto = ZQ_PROTOCOL_MAJOR(FrontendProtocol);
    ListCell *tlist_item = list_head(targetlist);
    StringInfoData buf;

    wz_beginmessage(&buf, 'T');
    wz_sendint(&buf, natts, 2);
    for (int i = 0; i < natts; ++i) {
        Form_zq_attribute att = typeinfo->attrs[i];
        Oid atttypid = att->atttypid;
        int32 atttypmod = att->atttypmod;
        Oid basetype = getBaseType(atttypid);

        wz_sendstring(&buf, NameStr(att->attname));
        if (proto >= 3) {
            /* Junk columns are never described. */
            while (tlist_item != nullptr && static_cast<TargetEntry *>(lfirst(tlist_item))->resjunk)
                tlist_item = lnext(tlist_item);
            if (tlist_item != nullptr) {
                auto *tle = static_cast<TargetEntry *>(lfirst(tlist_item));
                wz_sendint(&buf, (int)tle->resorigtbl, 4);
                wz_sendint(&buf, tle->resorigcol, 2);
                tlist_item = lnext(tlist_item);
            } else {
                wz_sendint(&buf, 0, 4);
                wz_sendint(&buf, 0, 2);
            }
        }
        /* A domain is described by its base type and its own modifier. */
        if (basetype != atttypid)
            atttypmod = get_typtypmod(atttypid);
        wz_sendint(&buf, (int)basetype, 4);
        wz_sendint(&buf, att->attlen, 2);
        if (proto >= 2)
            wz_sendint(&buf, atttypmod, 4);
        if (proto >= 3)
            wz_sendint(&buf, formats != nullptr ? formats[i] : 0, 2);
    }
    wz_endmessage(&buf);
}

void debugStartup(DestReceiver *, int, TupleDesc typeinfo)
{
    for (int i = 0; i < typeinfo->natts; ++i)
        printatt((unsigned)i + 1, typeinfo->attrs[i], nullptr);
    printf("\t----\n");
}

void debugtup(TupleTableSlot *slot, DestReceiver *)
{
    TupleDesc typeinfo = static_cast<TupleDesc>(slot->tupleDesc);
    for (int i = 0; i < typeinfo->natts; ++i) {
        bool isnull;
        Datum origattr = slot_getattr(slot, i + 1, &isnull);
        if (isnull)
            continue;
        Oid typoutput;
        bool typisvarlena;
        getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &typoutput, &typisvarlena);
        Datum attr = typisvarlena ? PointerGetDatum(ZQ_DETOAST_DATUM(origattr)) : origattr;
        char *value = DatumGetCString(OidFunctionCall1(typoutput, attr));
        printatt((unsigned)i + 1, typeinfo->attrs[i], value);
        pfree(value);
        free_expanded(attr, origattr);
    }
    printf("\t----\n");
}
