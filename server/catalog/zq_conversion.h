/*
 * Writing zq_conversion rows (zq_conversion.cpp): encoding conversions,
 * their lookup and removal, and CONVERT(text USING name).
 */
#ifndef ZQ_CATALOG_ZQ_CONVERSION_H
#define ZQ_CATALOG_ZQ_CONVERSION_H

#include "server/foundation/fmgr.h"
#include "server/nodes/nodestructs.h"

Oid ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
                     int32 contoencoding, Oid conproc, bool def);
void ConversionDrop(Oid conversionOid, DropBehavior behavior);
void RemoveConversionById(Oid conversionOid);
/* The function of the schema's default conversion between the encodings,
 * or 0. */
Oid FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding);
/* The conversion of that name in the schema, or 0 (also when the current
 * role may not execute its function). */
Oid FindConversion(const char *conname, Oid connamespace);

#endif
