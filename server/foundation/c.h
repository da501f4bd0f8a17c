/*
 * Basic types and helpers used by every server module.
 *
 * Datum is pointer-sized.  Types of length 1, 2 and 4 travel by value inside
 * a Datum, zero-extended; int8, float4 and float8 travel by reference (the
 * Datum points at a palloc'd copy).  Stored data (pages, rows, WAL) is
 * aligned to at most 4 bytes, which is what MAXALIGN describes.
 */
#ifndef ZQ_FOUNDATION_C_H
#define ZQ_FOUNDATION_C_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <cstring>
#include <sys/types.h>

typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef uint8 bits8;
typedef uint16 bits16;
typedef uint32 bits32;
typedef float float4;
typedef double float8;

typedef size_t Size;
typedef unsigned int Index;
typedef signed int Offset;
typedef char *Pointer;

#define INT64CONST(x) ((int64)(x##LL))
#define UINT64CONST(x) ((uint64)(x##ULL))
#define INT64_FORMAT "%lld"
#define UINT64_FORMAT "%llu"

/* Object identifiers and transaction ids. */
typedef uint32 Oid;
#define InvalidOid ((Oid)0)
#define OidIsValid(objectId) ((bool)((objectId) != InvalidOid))
typedef uint32 TransactionId;
typedef uint32 SubTransactionId;
typedef uint32 CommandId;
typedef uint32 MultiXactId;
typedef TransactionId ShortTransactionId;
typedef int32 RegProcedure;
#define InvalidTransactionId ((TransactionId)0)
#define InvalidSubTransactionId ((SubTransactionId)0)
#define FirstCommandId ((CommandId)0)

/* Size of a page, and of the buffer of a temporary file. */
#define BLCKSZ 8192

/* Fixed-size names of catalog objects. */
#define NAMEDATALEN 64
typedef struct nameData {
    char data[NAMEDATALEN];
} NameData;
typedef NameData *Name;
#define NameStr(name) ((name).data)

/* Variable-length values: a 4-byte length word (including itself), then data. */
struct varlena {
    int32 vl_len;
    char vl_dat[1];
};
#define VARHDRSZ ((int32)sizeof(int32))

/* The length word of a variable-length value at ptr, which need not be
 * aligned (see VARSIZE in fmgr.h). */
static inline uint32 varlena_header(const void *ptr)
{
    uint32 word;
    memcpy(&word, ptr, sizeof(word));
    return word;
}
static inline void varlena_set_header(void *ptr, uint32 word)
{
    memcpy(ptr, &word, sizeof(word));
}
typedef struct varlena bytea;
typedef struct varlena text;
typedef struct varlena BpChar;
typedef struct varlena VarChar;

/* Array helpers. */
#define lengthof(array) (sizeof(array) / sizeof((array)[0]))
#define endof(array) (&(array)[lengthof(array)])
/* Functions rather than macros, so that names such as Max() in other
 * libraries' headers stay usable. */
/* The result is a value of the operands' common type, never a reference
 * (a reference would name a parameter that no longer exists). */
template <typename A, typename B> constexpr auto Max(A x, B y) -> std::decay_t<decltype(x > y ? x : y)>
{
    return x > y ? x : y;
}
template <typename A, typename B> constexpr auto Min(A x, B y) -> std::decay_t<decltype(x < y ? x : y)>
{
    return x < y ? x : y;
}
template <typename A> constexpr A Abs(A x)
{
    return x >= 0 ? x : -x;
}
#define PointerIsValid(pointer) ((const void *)(pointer) != NULL)

/* Alignment.  Stored data uses at most 4-byte alignment. */
#define TYPEALIGN(ALIGNVAL, LEN)                                                                   \
    (((uintptr_t)(LEN) + ((ALIGNVAL)-1)) & ~((uintptr_t)((ALIGNVAL)-1)))
#define TYPEALIGN_DOWN(ALIGNVAL, LEN) (((uintptr_t)(LEN)) & ~((uintptr_t)((ALIGNVAL)-1)))
#define ALIGNOF_SHORT 2
#define ALIGNOF_INT 4
#define ALIGNOF_LONG 4
#define ALIGNOF_DOUBLE 4
#define MAXIMUM_ALIGNOF 4
#define SHORTALIGN(LEN) TYPEALIGN(ALIGNOF_SHORT, (LEN))
#define INTALIGN(LEN) TYPEALIGN(ALIGNOF_INT, (LEN))
#define LONGALIGN(LEN) TYPEALIGN(ALIGNOF_LONG, (LEN))
#define DOUBLEALIGN(LEN) TYPEALIGN(ALIGNOF_DOUBLE, (LEN))
#define MAXALIGN(LEN) TYPEALIGN(MAXIMUM_ALIGNOF, (LEN))
#define MAXALIGN_DOWN(LEN) TYPEALIGN_DOWN(MAXIMUM_ALIGNOF, (LEN))

/* Copies at most len-1 bytes of src into dst (len > 0), terminates the copy
 * and zero-fills the rest of the len bytes, as fixed-size names expect. */
static inline void zq_strncpy(char *dst, const char *src, Size len)
{
    if (len == 0)
        return;
    Size n = strnlen(src, len - 1);
    memcpy(dst, src, n);
    memset(dst + n, 0, len - n);
}
#define StrNCpy(dst, src, len) zq_strncpy((dst), (src), (len))

/* Assertions: write a TRAP line on standard error and abort. */
[[noreturn]] void ExceptionalCondition(const char *conditionName, const char *errorType,
                                       const char *fileName, int lineNumber);
#ifndef ZQ_NO_ASSERT_CHECKING
#define USE_ASSERT_CHECKING 1
#define Trap(condition, errorType)                                                                 \
    do {                                                                                           \
        if (condition)                                                                             \
            ExceptionalCondition(#condition, (errorType), __FILE__, __LINE__);                     \
    } while (0)
#define Assert(condition) Trap(!(condition), "FailedAssertion")
#define AssertMacro(condition)                                                                     \
    ((void)((condition) ||                                                                         \
            (ExceptionalCondition(#condition, "FailedAssertion", __FILE__, __LINE__), 0)))
#define AssertArg(condition) Trap(!(condition), "BadArgument")
#define AssertState(condition) Trap(!(condition), "BadState")
#else
#define Trap(condition, errorType) ((void)0)
#define Assert(condition) ((void)0)
#define AssertMacro(condition) ((void)0)
#define AssertArg(condition) ((void)0)
#define AssertState(condition) ((void)0)
#endif

/* ---- Datum ---- */
typedef uintptr_t Datum;
#define SIZEOF_DATUM 8

/*
 * Conversions between Datum and the by-value types.  A value converted to a
 * Datum is taken as its type (datum_value): an integer no wider than the
 * type or than int (the type integer arithmetic yields) keeps its low bits,
 * while a wider integer (int64, size_t) or a floating-point value draws a
 * narrowing warning naming the call (-Wnarrowing), so that no value is cut
 * silently; cast explicitly where cutting is meant.  A Datum converted back
 * is cut to the type's width.
 */
template <typename To, typename From> constexpr To datum_value(From x)
{
    if constexpr (std::is_integral_v<From> &&
                  (sizeof(From) <= sizeof(To) || sizeof(From) <= sizeof(int)))
        return (To)x;
    else
        return To{x};
}

constexpr bool DatumGetBool(Datum X)
{
    return X != 0;
}
/* Any scalar's truth value, as in a condition. */
constexpr Datum BoolGetDatum(bool X)
{
    return X ? 1 : 0;
}
constexpr char DatumGetChar(Datum X)
{
    return (char)X;
}
template <typename T> constexpr Datum CharGetDatum(T X)
{
    return (Datum)(uint8)datum_value<char>(X);
}
template <typename T> constexpr Datum Int8GetDatum(T X)
{
    return (Datum)(uint8)datum_value<int8>(X);
}
constexpr uint8 DatumGetUInt8(Datum X)
{
    return (uint8)X;
}
template <typename T> constexpr Datum UInt8GetDatum(T X)
{
    return (Datum)datum_value<uint8>(X);
}
constexpr int16 DatumGetInt16(Datum X)
{
    return (int16)X;
}
template <typename T> constexpr Datum Int16GetDatum(T X)
{
    return (Datum)(uint16)datum_value<int16>(X);
}
constexpr uint16 DatumGetUInt16(Datum X)
{
    return (uint16)X;
}
template <typename T> constexpr Datum UInt16GetDatum(T X)
{
    return (Datum)datum_value<uint16>(X);
}
constexpr int32 DatumGetInt32(Datum X)
{
    return (int32)X;
}
template <typename T> constexpr Datum Int32GetDatum(T X)
{
    return (Datum)(uint32)datum_value<int32>(X);
}
constexpr uint32 DatumGetUInt32(Datum X)
{
    return (uint32)X;
}
template <typename T> constexpr Datum UInt32GetDatum(T X)
{
    return (Datum)datum_value<uint32>(X);
}
constexpr Oid DatumGetObjectId(Datum X)
{
    return (Oid)X;
}
template <typename T> constexpr Datum ObjectIdGetDatum(T X)
{
    return (Datum)datum_value<Oid>(X);
}
constexpr TransactionId DatumGetTransactionId(Datum X)
{
    return (TransactionId)X;
}
template <typename T> constexpr Datum TransactionIdGetDatum(T X)
{
    return (Datum)datum_value<TransactionId>(X);
}
constexpr CommandId DatumGetCommandId(Datum X)
{
    return (CommandId)X;
}
template <typename T> constexpr Datum CommandIdGetDatum(T X)
{
    return (Datum)datum_value<CommandId>(X);
}
inline Pointer DatumGetPointer(Datum X)
{
    return reinterpret_cast<Pointer>(X);
}
inline Datum PointerGetDatum(const void *X)
{
    return reinterpret_cast<Datum>(X);
}
inline char *DatumGetCString(Datum X)
{
    return DatumGetPointer(X);
}
inline Datum CStringGetDatum(const char *X)
{
    return PointerGetDatum(X);
}
inline Name DatumGetName(Datum X)
{
    return reinterpret_cast<Name>(X);
}
inline Datum NameGetDatum(const NameData *X)
{
    return PointerGetDatum(X);
}

/* By-reference 8-byte and float values.  The pointed-to value may sit at a
 * 4-aligned address inside stored data, so it is read with memcpy. */
void *palloc(Size size);

static inline int64 DatumGetInt64(Datum X)
{
    int64 v;
    memcpy(&v, DatumGetPointer(X), sizeof(v));
    return v;
}
static inline float4 DatumGetFloat4(Datum X)
{
    float4 v;
    memcpy(&v, DatumGetPointer(X), sizeof(v));
    return v;
}
static inline float8 DatumGetFloat8(Datum X)
{
    float8 v;
    memcpy(&v, DatumGetPointer(X), sizeof(v));
    return v;
}
static inline Datum Int64GetDatum(int64 X)
{
    void *p = palloc(sizeof(X));
    memcpy(p, &X, sizeof(X));
    return PointerGetDatum(p);
}
static inline Datum Float4GetDatum(float4 X)
{
    void *p = palloc(sizeof(X));
    memcpy(p, &X, sizeof(X));
    return PointerGetDatum(p);
}
static inline Datum Float8GetDatum(float8 X)
{
    void *p = palloc(sizeof(X));
    memcpy(p, &X, sizeof(X));
    return PointerGetDatum(p);
}

#endif
