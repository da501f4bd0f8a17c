/*
 * The codes by which zqpc's output passes host variables and descriptor
 * items to the runtime library: the one definition both the preprocessor
 * (which writes them) and the library (which reads them) include.
 */
#ifndef ZQPC_TYPECODES_H
#define ZQPC_TYPECODES_H

/* Host variable types in argument tuples. */
enum ZQPCttype {
    ZQPCt_char = 1,
    ZQPCt_unsigned_char,
    ZQPCt_short,
    ZQPCt_unsigned_short,
    ZQPCt_int,
    ZQPCt_unsigned_int,
    ZQPCt_long,
    ZQPCt_unsigned_long,
    ZQPCt_long_long,
    ZQPCt_unsigned_long_long,
    ZQPCt_bool,
    ZQPCt_float,
    ZQPCt_double,
    ZQPCt_varchar,
    ZQPCt_varchar2,
    ZQPCt_numeric,
    ZQPCt_decimal,
    ZQPCt_date,
    ZQPCt_timestamp,
    ZQPCt_interval,
    ZQPCt_array,
    ZQPCt_struct,
    ZQPCt_union,
    ZQPCt_descriptor,    /* an SQL descriptor, by name */
    ZQPCt_char_variable, /* the text of a statement, inserted as SQL */
    ZQPCt_const,         /* a constant's text, inserted as SQL */
    ZQPCt_EOIT,          /* end of the input tuples */
    ZQPCt_EORT,          /* end of the output tuples */
    ZQPCt_NO_INDICATOR   /* a variable without an indicator */
};

/* Descriptor items of GET and SET DESCRIPTOR. */
enum ZQPCdtype {
    ZQPCd_count = 1,
    ZQPCd_data,
    ZQPCd_di_code,
    ZQPCd_di_precision,
    ZQPCd_indicator,
    ZQPCd_key_member,
    ZQPCd_length,
    ZQPCd_name,
    ZQPCd_nullable,
    ZQPCd_octet,
    ZQPCd_precision,
    ZQPCd_ret_length,
    ZQPCd_ret_octet,
    ZQPCd_scale,
    ZQPCd_type,
    ZQPCd_EODT, /* end of the item list */
    ZQPCd_cardinality
};

#endif
