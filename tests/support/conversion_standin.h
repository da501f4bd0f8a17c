/*
 * A stand-in catalog for tests of client encodings without a cluster: the
 * function manager finds the UTF8 <-> LATIN1 conversion procedures of the
 * utf8_and_latin1 module (OID 9100 UTF8 to LATIN1, 9101 LATIN1 to UTF8) as
 * C functions, and the encoding code finds them as the default
 * conversions.  in_transaction is what the encoding code is told when it
 * asks whether it may look conversions up.
 *
 *     ConversionStandIn::install();    // in SetUp, with pkglib_path set
 *     ConversionStandIn::remove();     // in TearDown
 */
#ifndef ZQ_TESTS_SUPPORT_CONVERSION_STANDIN_H
#define ZQ_TESTS_SUPPORT_CONVERSION_STANDIN_H

#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"

struct ConversionStandIn {
    static inline bool in_transaction = true;

    static bool fetch_proc(Oid id, FmgrProcRow *row)
    {
        if (id != 9100 && id != 9101)
            return false;
        *row = FmgrProcRow{};
        row->pronargs = 5;
        row->proisstrict = true;
        row->prolang = 13;
        row->xmin = 1;
        row->prosrc = id == 9100 ? "utf8_to_latin1" : "latin1_to_utf8";
        row->probin = "$libdir/utf8_and_latin1";
        return true;
    }
    static Oid find(int from, int to)
    {
        if (from == ZQ_UTF8 && to == ZQ_LATIN1)
            return 9100;
        if (from == ZQ_LATIN1 && to == ZQ_UTF8)
            return 9101;
        return InvalidOid;
    }
    static bool in_xact() { return in_transaction; }

    /* Both catalogs in place, in a transaction. */
    static void install()
    {
        static const FmgrCatalogAccess fmgr = {fetch_proc, nullptr, nullptr};
        static const EncodingCatalogAccess encodings = {find, in_xact, nullptr};
        fmgr_catalog_access = &fmgr;
        encoding_catalog_access = &encodings;
        in_transaction = true;
    }
    /* No catalog again: SQL_ASCII on both sides and the cache of looked-up
     * C functions emptied. */
    static void remove()
    {
        static const FmgrCatalogAccess none = {nullptr, nullptr, nullptr};
        static const EncodingCatalogAccess enone = {nullptr, nullptr, nullptr};
        SetDatabaseEncoding(ZQ_SQL_ASCII);
        SetClientEncoding(ZQ_SQL_ASCII, true);
        clear_external_function_hash(nullptr);
        fmgr_catalog_access = &none;
        encoding_catalog_access = &enone;
    }
};

#endif
