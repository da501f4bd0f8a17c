/*
 * The keyword tables of date/time text and their lookups.
 *
 * Every word of date/time input (month and weekday names, zone
 * abbreviations, special values, unit names, noise words) is a row of one
 * of three tables sorted by token: datetktbl for dates, times and
 * timestamps, deltatktbl for intervals and the field names of extraction,
 * and australian_datetktbl, which shadows five rows of datetktbl while
 * "australian_timezones" is on.
 *
 * Invariants: each table is in strictly ascending strncmp order over
 * TOKMAXLEN bytes (CheckDateTokenTables verifies it at start); words are
 * compared over at most TOKMAXLEN bytes, so a longer word matches a row of
 * exactly TOKMAXLEN characters that begins it ("microseconds" finds
 * "microsecon").  Zone rows hold 15-minute units east of UTC and are
 * returned as minutes west.
 *
 * Each field position has a one-row cache per lookup kind, which spares the
 * search when uniformly formatted text is loaded in bulk.  A cached row is
 * always compared with the word before it is used, so a stale entry only
 * costs a search; only the Australian setting can make a cached row wrong,
 * and its assign hook empties the date cache.
 */
#include "server/types/datetime.h"

#include <cstring>

#include "server/foundation/elog.h"

// Turns one word of date/time input into a class and a number by binary search in sorted constant
// tables. DecodeSpecial and DecodeUnits are the entry points: both try the row remembered for the
// field position, then search through datebsearch, remember the outcome and let token_class
// translate the row. Only DecodeSpecial heeds the flag below, so a change of the flag has to go
// together with a ClearDateCache call that has doit set. The searches rely on the table order,
// which CheckDateTokenTables tests separately, since a lookup does not notice a misplaced row.
bool Australian_timezones = false;

/* Zone rows: 15-minute units east of UTC; "dst" moves a zone by one hour. */
const DateToken datetktbl[] = {
    {"-infinity", CLASS_RESERVED, CODE_EARLY},
    {"abstime", CLASS_IGNORE, 0},
    {"acsst", CLASS_DST_ZONE, 42}, /* +10:30 */
    {"acst", CLASS_DST_ZONE, -16}, /* -04:00 */
    {"act", CLASS_ZONE, -20},      /* -05:00 */
    {"ad", CLASS_ERA, 0},
    {"adt", CLASS_DST_ZONE, -12},  /* -03:00 */
    {"aesst", CLASS_DST_ZONE, 44}, /* +11:00 */
    {"aest", CLASS_ZONE, 40},      /* +10:00 */
    {"aft", CLASS_ZONE, 18},       /* +04:30 */
    {"ahst", CLASS_ZONE, -40},     /* -10:00 */
    {"akdt", CLASS_DST_ZONE, -32}, /* -08:00 */
    {"akst", CLASS_DST_ZONE, -36}, /* -09:00 */
    {"allballs", CLASS_RESERVED, CODE_ZULU},
    {"almst", CLASS_ZONE, 28}, /* +07:00 */
    {"almt", CLASS_ZONE, 24},  /* +06:00 */
    {"am", CLASS_AMPM, 0},
    {"amst", CLASS_DST_ZONE, 20},  /* +05:00 */
    {"amt", CLASS_ZONE, 16},       /* +04:00 */
    {"anast", CLASS_DST_ZONE, 52}, /* +13:00 */
    {"anat", CLASS_ZONE, 48},      /* +12:00 */
    {"apr", CLASS_MONTH, 4},
    {"april", CLASS_MONTH, 4},
    {"art", CLASS_ZONE, -12}, /* -03:00 */
    {"ast", CLASS_ZONE, -16}, /* -04:00 */
    {"at", CLASS_IGNORE, 0},
    {"aug", CLASS_MONTH, 8},
    {"august", CLASS_MONTH, 8},
    {"awsst", CLASS_DST_ZONE, 36}, /* +09:00 */
    {"awst", CLASS_ZONE, 32},      /* +08:00 */
    {"awt", CLASS_DST_ZONE, -12},  /* -03:00 */
    {"azost", CLASS_DST_ZONE, 0},  /* +00:00 */
    {"azot", CLASS_ZONE, -4},      /* -01:00 */
    {"azst", CLASS_DST_ZONE, 20},  /* +05:00 */
    {"azt", CLASS_ZONE, 16},       /* +04:00 */
    {"bc", CLASS_ERA, 1},
    {"bdst", CLASS_ZONE, 8},       /* +02:00 */
    {"bdt", CLASS_ZONE, 24},       /* +06:00 */
    {"bnt", CLASS_ZONE, 32},       /* +08:00 */
    {"bort", CLASS_ZONE, 32},      /* +08:00 */
    {"bot", CLASS_ZONE, -16},      /* -04:00 */
    {"bra", CLASS_ZONE, -12},      /* -03:00 */
    {"brst", CLASS_DST_ZONE, -8},  /* -02:00 */
    {"brt", CLASS_ZONE, -12},      /* -03:00 */
    {"bst", CLASS_DST_ZONE, 4},    /* +01:00 */
    {"bt", CLASS_ZONE, 12},        /* +03:00 */
    {"btt", CLASS_ZONE, 24},       /* +06:00 */
    {"cadt", CLASS_DST_ZONE, 42},  /* +10:30 */
    {"cast", CLASS_ZONE, 38},      /* +09:30 */
    {"cat", CLASS_ZONE, -40},      /* -10:00 */
    {"cct", CLASS_ZONE, 32},       /* +08:00 */
    {"cdt", CLASS_DST_ZONE, -20},  /* -05:00 */
    {"cest", CLASS_DST_ZONE, 8},   /* +02:00 */
    {"cet", CLASS_ZONE, 4},        /* +01:00 */
    {"cetdst", CLASS_DST_ZONE, 8}, /* +02:00 */
    {"chadt", CLASS_DST_ZONE, 55}, /* +13:45 */
    {"chast", CLASS_ZONE, 51},     /* +12:45 */
    {"ckt", CLASS_ZONE, 48},       /* +12:00 */
    {"clst", CLASS_DST_ZONE, -12}, /* -03:00 */
    {"clt", CLASS_ZONE, -16},      /* -04:00 */
    {"cot", CLASS_ZONE, -20},      /* -05:00 */
    {"cst", CLASS_ZONE, -24},      /* -06:00 */
    {"current", CLASS_RESERVED, CODE_CURRENT},
    {"cvt", CLASS_ZONE, 28}, /* +07:00 */
    {"cxt", CLASS_ZONE, 28}, /* +07:00 */
    {"d", CLASS_UNITS, CODE_DAY},
    {"davt", CLASS_ZONE, 28}, /* +07:00 */
    {"ddut", CLASS_ZONE, 40}, /* +10:00 */
    {"dec", CLASS_MONTH, 12},
    {"december", CLASS_MONTH, 12},
    {"dnt", CLASS_ZONE, 4}, /* +01:00 */
    {"dow", CLASS_RESERVED, CODE_DOW},
    {"doy", CLASS_RESERVED, CODE_DOY},
    {"dst", CLASS_DST_MODIFIER, 4},
    {"easst", CLASS_DST_ZONE, -20}, /* -05:00 */
    {"east", CLASS_ZONE, -24},      /* -06:00 */
    {"eat", CLASS_ZONE, 12},        /* +03:00 */
    {"edt", CLASS_DST_ZONE, -16},   /* -04:00 */
    {"eest", CLASS_DST_ZONE, 12},   /* +03:00 */
    {"eet", CLASS_ZONE, 8},         /* +02:00 */
    {"eetdst", CLASS_DST_ZONE, 12}, /* +03:00 */
    {"egst", CLASS_DST_ZONE, 0},    /* +00:00 */
    {"egt", CLASS_ZONE, -4},        /* -01:00 */
    {"epoch", CLASS_RESERVED, CODE_EPOCH},
    {"est", CLASS_ZONE, -20}, /* -05:00 */
    {"feb", CLASS_MONTH, 2},
    {"february", CLASS_MONTH, 2},
    {"fjst", CLASS_DST_ZONE, -52}, /* -13:00 */
    {"fjt", CLASS_ZONE, -48},      /* -12:00 */
    {"fkst", CLASS_DST_ZONE, -12}, /* -03:00 */
    {"fkt", CLASS_ZONE, -8},       /* -02:00 */
    {"fnst", CLASS_DST_ZONE, -4},  /* -01:00 */
    {"fnt", CLASS_ZONE, -8},       /* -02:00 */
    {"fri", CLASS_DOW, 5},
    {"friday", CLASS_DOW, 5},
    {"fst", CLASS_ZONE, 4},       /* +01:00 */
    {"fwt", CLASS_DST_ZONE, 8},   /* +02:00 */
    {"galt", CLASS_ZONE, -24},    /* -06:00 */
    {"gamt", CLASS_ZONE, -36},    /* -09:00 */
    {"gest", CLASS_DST_ZONE, 20}, /* +05:00 */
    {"get", CLASS_ZONE, 16},      /* +04:00 */
    {"gft", CLASS_ZONE, -12},     /* -03:00 */
    {"gilt", CLASS_ZONE, 48},     /* +12:00 */
    {"gmt", CLASS_ZONE, 0},       /* +00:00 */
    {"gst", CLASS_ZONE, 40},      /* +10:00 */
    {"gyt", CLASS_ZONE, -16},     /* -04:00 */
    {"h", CLASS_UNITS, CODE_HOUR},
    {"hdt", CLASS_DST_ZONE, -36}, /* -09:00 */
    {"hkt", CLASS_ZONE, 32},      /* +08:00 */
    {"hst", CLASS_ZONE, -40},     /* -10:00 */
    {"ict", CLASS_ZONE, 28},      /* +07:00 */
    {"idle", CLASS_ZONE, 48},     /* +12:00 */
    {"idlw", CLASS_ZONE, -48},    /* -12:00 */
    {"infinity", CLASS_RESERVED, CODE_LATE},
    {"invalid", CLASS_RESERVED, CODE_INVALID},
    {"iot", CLASS_ZONE, 20},       /* +05:00 */
    {"irkst", CLASS_DST_ZONE, 36}, /* +09:00 */
    {"irkt", CLASS_ZONE, 32},      /* +08:00 */
    {"irt", CLASS_ZONE, 14},       /* +03:30 */
    {"ist", CLASS_ZONE, 8},        /* +02:00 */
    {"it", CLASS_ZONE, 14},        /* +03:30 */
    {"j", CLASS_UNITS, CODE_JULIAN},
    {"jan", CLASS_MONTH, 1},
    {"january", CLASS_MONTH, 1},
    {"javt", CLASS_ZONE, 28}, /* +07:00 */
    {"jayt", CLASS_ZONE, 36}, /* +09:00 */
    {"jd", CLASS_UNITS, CODE_JULIAN},
    {"jst", CLASS_ZONE, 36}, /* +09:00 */
    {"jt", CLASS_ZONE, 30},  /* +07:30 */
    {"jul", CLASS_MONTH, 7},
    {"julian", CLASS_UNITS, CODE_JULIAN},
    {"july", CLASS_MONTH, 7},
    {"jun", CLASS_MONTH, 6},
    {"june", CLASS_MONTH, 6},
    {"kdt", CLASS_DST_ZONE, 40},   /* +10:00 */
    {"kgst", CLASS_DST_ZONE, 24},  /* +06:00 */
    {"kgt", CLASS_ZONE, 20},       /* +05:00 */
    {"kost", CLASS_ZONE, 48},      /* +12:00 */
    {"krast", CLASS_DST_ZONE, 28}, /* +07:00 */
    {"krat", CLASS_ZONE, 32},      /* +08:00 */
    {"kst", CLASS_ZONE, 36},       /* +09:00 */
    {"lhdt", CLASS_DST_ZONE, 44},  /* +11:00 */
    {"lhst", CLASS_ZONE, 42},      /* +10:30 */
    {"ligt", CLASS_ZONE, 40},      /* +10:00 */
    {"lint", CLASS_ZONE, 56},      /* +14:00 */
    {"lkt", CLASS_ZONE, 24},       /* +06:00 */
    {"m", CLASS_UNITS, CODE_MONTH},
    {"magst", CLASS_DST_ZONE, 48}, /* +12:00 */
    {"magt", CLASS_ZONE, 44},      /* +11:00 */
    {"mar", CLASS_MONTH, 3},
    {"march", CLASS_MONTH, 3},
    {"mart", CLASS_ZONE, -38}, /* -09:30 */
    {"mawt", CLASS_ZONE, 24},  /* +06:00 */
    {"may", CLASS_MONTH, 5},
    {"mdt", CLASS_DST_ZONE, -24},  /* -06:00 */
    {"mest", CLASS_DST_ZONE, 8},   /* +02:00 */
    {"met", CLASS_ZONE, 4},        /* +01:00 */
    {"metdst", CLASS_DST_ZONE, 8}, /* +02:00 */
    {"mewt", CLASS_ZONE, 4},       /* +01:00 */
    {"mez", CLASS_ZONE, 4},        /* +01:00 */
    {"mht", CLASS_ZONE, 48},       /* +12:00 */
    {"mm", CLASS_UNITS, CODE_MINUTE},
    {"mmt", CLASS_ZONE, 26}, /* +06:30 */
    {"mon", CLASS_DOW, 1},
    {"monday", CLASS_DOW, 1},
    {"mpt", CLASS_ZONE, 40},      /* +10:00 */
    {"msd", CLASS_DST_ZONE, 16},  /* +04:00 */
    {"msk", CLASS_ZONE, 12},      /* +03:00 */
    {"mst", CLASS_ZONE, -28},     /* -07:00 */
    {"mt", CLASS_ZONE, 34},       /* +08:30 */
    {"mut", CLASS_ZONE, 16},      /* +04:00 */
    {"mvt", CLASS_ZONE, 20},      /* +05:00 */
    {"myt", CLASS_ZONE, 32},      /* +08:00 */
    {"nct", CLASS_ZONE, 44},      /* +11:00 */
    {"ndt", CLASS_DST_ZONE, -10}, /* -02:30 */
    {"nft", CLASS_ZONE, -14},     /* -03:30 */
    {"nor", CLASS_ZONE, 4},       /* +01:00 */
    {"nov", CLASS_MONTH, 11},
    {"november", CLASS_MONTH, 11},
    {"novst", CLASS_DST_ZONE, 28}, /* +07:00 */
    {"novt", CLASS_ZONE, 24},      /* +06:00 */
    {"now", CLASS_RESERVED, CODE_NOW},
    {"npt", CLASS_ZONE, 23},      /* +05:45 */
    {"nst", CLASS_ZONE, -14},     /* -03:30 */
    {"nt", CLASS_ZONE, -44},      /* -11:00 */
    {"nut", CLASS_ZONE, -44},     /* -11:00 */
    {"nzdt", CLASS_DST_ZONE, 52}, /* +13:00 */
    {"nzst", CLASS_ZONE, 48},     /* +12:00 */
    {"nzt", CLASS_ZONE, 48},      /* +12:00 */
    {"oct", CLASS_MONTH, 10},
    {"october", CLASS_MONTH, 10},
    {"omsst", CLASS_DST_ZONE, 28}, /* +07:00 */
    {"omst", CLASS_ZONE, 24},      /* +06:00 */
    {"on", CLASS_IGNORE, 0},
    {"pdt", CLASS_DST_ZONE, -28},  /* -07:00 */
    {"pet", CLASS_ZONE, -20},      /* -05:00 */
    {"petst", CLASS_DST_ZONE, 52}, /* +13:00 */
    {"pett", CLASS_ZONE, 48},      /* +12:00 */
    {"pgt", CLASS_ZONE, 40},       /* +10:00 */
    {"phot", CLASS_ZONE, 52},      /* +13:00 */
    {"pht", CLASS_ZONE, 32},       /* +08:00 */
    {"pkt", CLASS_ZONE, 20},       /* +05:00 */
    {"pm", CLASS_AMPM, 1},
    {"pmdt", CLASS_DST_ZONE, -8},  /* -02:00 */
    {"pont", CLASS_ZONE, 44},      /* +11:00 */
    {"pst", CLASS_ZONE, -32},      /* -08:00 */
    {"pwt", CLASS_ZONE, 36},       /* +09:00 */
    {"pyst", CLASS_DST_ZONE, -12}, /* -03:00 */
    {"pyt", CLASS_ZONE, -16},      /* -04:00 */
    {"ret", CLASS_DST_ZONE, 16},   /* +04:00 */
    {"s", CLASS_UNITS, CODE_SECOND},
    {"sadt", CLASS_DST_ZONE, 42}, /* +10:30 */
    {"sast", CLASS_ZONE, 38},     /* +09:30 */
    {"sat", CLASS_DOW, 6},
    {"saturday", CLASS_DOW, 6},
    {"sct", CLASS_DST_ZONE, 16}, /* +04:00 */
    {"sep", CLASS_MONTH, 9},
    {"sept", CLASS_MONTH, 9},
    {"september", CLASS_MONTH, 9},
    {"set", CLASS_ZONE, -4},    /* -01:00 */
    {"sst", CLASS_DST_ZONE, 8}, /* +02:00 */
    {"sun", CLASS_DOW, 0},
    {"sunday", CLASS_DOW, 0},
    {"swt", CLASS_ZONE, 4}, /* +01:00 */
    {"t", CLASS_ISO_TIME, CODE_TIME},
    {"tft", CLASS_ZONE, 20},   /* +05:00 */
    {"that", CLASS_ZONE, -40}, /* -10:00 */
    {"thu", CLASS_DOW, 4},
    {"thur", CLASS_DOW, 4},
    {"thurs", CLASS_DOW, 4},
    {"thursday", CLASS_DOW, 4},
    {"tjt", CLASS_ZONE, 20},  /* +05:00 */
    {"tkt", CLASS_ZONE, -40}, /* -10:00 */
    {"tmt", CLASS_ZONE, 20},  /* +05:00 */
    {"today", CLASS_RESERVED, CODE_TODAY},
    {"tomorrow", CLASS_RESERVED, CODE_TOMORROW},
    {"tot", CLASS_ZONE, 52},  /* +13:00 */
    {"truk", CLASS_ZONE, 40}, /* +10:00 */
    {"tue", CLASS_DOW, 2},
    {"tues", CLASS_DOW, 2},
    {"tuesday", CLASS_DOW, 2},
    {"tvt", CLASS_ZONE, 48},       /* +12:00 */
    {"ulast", CLASS_DST_ZONE, 36}, /* +09:00 */
    {"ulat", CLASS_ZONE, 32},      /* +08:00 */
    {"undefined", CLASS_RESERVED, CODE_INVALID},
    {"ut", CLASS_ZONE, 0},         /* +00:00 */
    {"utc", CLASS_ZONE, 0},        /* +00:00 */
    {"uyst", CLASS_DST_ZONE, -8},  /* -02:00 */
    {"uyt", CLASS_ZONE, -12},      /* -03:00 */
    {"uzst", CLASS_DST_ZONE, 24},  /* +06:00 */
    {"uzt", CLASS_ZONE, 20},       /* +05:00 */
    {"vet", CLASS_ZONE, -16},      /* -04:00 */
    {"vlast", CLASS_DST_ZONE, 44}, /* +11:00 */
    {"vlat", CLASS_ZONE, 40},      /* +10:00 */
    {"vut", CLASS_ZONE, 44},       /* +11:00 */
    {"wadt", CLASS_DST_ZONE, 32},  /* +08:00 */
    {"wakt", CLASS_ZONE, 48},      /* +12:00 */
    {"wast", CLASS_ZONE, 28},      /* +07:00 */
    {"wat", CLASS_ZONE, -4},       /* -01:00 */
    {"wdt", CLASS_DST_ZONE, 36},   /* +09:00 */
    {"wed", CLASS_DOW, 3},
    {"wednesday", CLASS_DOW, 3},
    {"weds", CLASS_DOW, 3},
    {"west", CLASS_DST_ZONE, 4},   /* +01:00 */
    {"wet", CLASS_ZONE, 0},        /* +00:00 */
    {"wetdst", CLASS_DST_ZONE, 4}, /* +01:00 */
    {"wft", CLASS_ZONE, 48},       /* +12:00 */
    {"wgst", CLASS_DST_ZONE, -8},  /* -02:00 */
    {"wgt", CLASS_ZONE, -12},      /* -03:00 */
    {"wst", CLASS_ZONE, 32},       /* +08:00 */
    {"y", CLASS_UNITS, CODE_YEAR},
    {"yakst", CLASS_DST_ZONE, 40}, /* +10:00 */
    {"yakt", CLASS_ZONE, 36},      /* +09:00 */
    {"yapt", CLASS_ZONE, 40},      /* +10:00 */
    {"ydt", CLASS_DST_ZONE, -32},  /* -08:00 */
    {"yekst", CLASS_DST_ZONE, 24}, /* +06:00 */
    {"yekt", CLASS_ZONE, 20},      /* +05:00 */
    {"yesterday", CLASS_RESERVED, CODE_YESTERDAY},
    {"yst", CLASS_ZONE, -36}, /* -09:00 */
    {"z", CLASS_ZONE, 0},     /* +00:00 */
    {"zp4", CLASS_ZONE, -16}, /* -04:00 */
    {"zp5", CLASS_ZONE, -20}, /* -05:00 */
    {"zp6", CLASS_ZONE, -24}, /* -06:00 */
    {"zulu", CLASS_ZONE, 0},  /* +00:00 */
};
// Derived from the array, so an added row falls inside the searched range without a second edit
// here. It is an int because datebsearch counts down to a high index of -1, which an unsigned type
// could not hold.
const int szdatetktbl = (int)(sizeof(datetktbl) / sizeof(datetktbl[0]));

// Searched before datetktbl while the flag is on, so these rows win for the same word. "est" is 40
// here and gives -600 minutes, against -20 and 300 minutes in the main table. "sat" even changes
// class, from weekday 6 to a zone of -570 minutes, while "saturday" still reaches the main table
// because the two words differ at the fourth character.
const DateToken australian_datetktbl[] = {
    {"acst", CLASS_ZONE, 38}, /* +09:30 */
    {"cst", CLASS_ZONE, 42},  /* +10:30 */
    {"east", CLASS_ZONE, 40}, /* +10:00 */
    {"est", CLASS_ZONE, 40},  /* +10:00 */
    {"sat", CLASS_ZONE, 38},  /* +09:30 */
};
// Must describe the same array as the pointer handed to datebsearch with it; a larger count would
// let the search read past the last row.
const int australian_szdatetktbl =
    (int)(sizeof(australian_datetktbl) / sizeof(australian_datetktbl[0]));

// Kept apart from datetktbl because the same word can mean something else here: "m" is a minute
// rather than a month, "dec" a decade rather than December, "mon" a month rather than Monday.
// Several spellings share one code, and each short spelling needs its own row because prefixes are
// not accepted: "minut" finds nothing. Rows of ten characters do take longer words, so
// "timezone_hour" finds "timezone_h" and "timezone_minute" finds "timezone_m".
const DateToken deltatktbl[] = {
    {"@", CLASS_IGNORE, 0},
    {"ago", CLASS_AGO, 0},
    {"c", CLASS_UNITS, CODE_CENTURY},
    {"cent", CLASS_UNITS, CODE_CENTURY},
    {"centuries", CLASS_UNITS, CODE_CENTURY},
    {"century", CLASS_UNITS, CODE_CENTURY},
    {"d", CLASS_UNITS, CODE_DAY},
    {"day", CLASS_UNITS, CODE_DAY},
    {"days", CLASS_UNITS, CODE_DAY},
    {"dec", CLASS_UNITS, CODE_DECADE},
    {"decade", CLASS_UNITS, CODE_DECADE},
    {"decades", CLASS_UNITS, CODE_DECADE},
    {"decs", CLASS_UNITS, CODE_DECADE},
    {"h", CLASS_UNITS, CODE_HOUR},
    {"hour", CLASS_UNITS, CODE_HOUR},
    {"hours", CLASS_UNITS, CODE_HOUR},
    {"hr", CLASS_UNITS, CODE_HOUR},
    {"hrs", CLASS_UNITS, CODE_HOUR},
    {"invalid", CLASS_RESERVED, CODE_INVALID},
    {"m", CLASS_UNITS, CODE_MINUTE},
    {"microsecon", CLASS_UNITS, CODE_MICROSEC},
    {"mil", CLASS_UNITS, CODE_MILLENNIUM},
    {"millennia", CLASS_UNITS, CODE_MILLENNIUM},
    {"millennium", CLASS_UNITS, CODE_MILLENNIUM},
    {"millisecon", CLASS_UNITS, CODE_MILLISEC},
    {"mils", CLASS_UNITS, CODE_MILLENNIUM},
    {"min", CLASS_UNITS, CODE_MINUTE},
    {"mins", CLASS_UNITS, CODE_MINUTE},
    {"minute", CLASS_UNITS, CODE_MINUTE},
    {"minutes", CLASS_UNITS, CODE_MINUTE},
    {"mon", CLASS_UNITS, CODE_MONTH},
    {"mons", CLASS_UNITS, CODE_MONTH},
    {"month", CLASS_UNITS, CODE_MONTH},
    {"months", CLASS_UNITS, CODE_MONTH},
    {"ms", CLASS_UNITS, CODE_MILLISEC},
    {"msec", CLASS_UNITS, CODE_MILLISEC},
    {"msecond", CLASS_UNITS, CODE_MILLISEC},
    {"mseconds", CLASS_UNITS, CODE_MILLISEC},
    {"msecs", CLASS_UNITS, CODE_MILLISEC},
    {"qtr", CLASS_UNITS, CODE_QUARTER},
    {"quarter", CLASS_UNITS, CODE_QUARTER},
    {"reltime", CLASS_IGNORE, 0},
    {"s", CLASS_UNITS, CODE_SECOND},
    {"sec", CLASS_UNITS, CODE_SECOND},
    {"second", CLASS_UNITS, CODE_SECOND},
    {"seconds", CLASS_UNITS, CODE_SECOND},
    {"secs", CLASS_UNITS, CODE_SECOND},
    {"timezone", CLASS_UNITS, CODE_ZONE},
    {"timezone_h", CLASS_UNITS, CODE_TZ_HOUR},
    {"timezone_m", CLASS_UNITS, CODE_TZ_MINUTE},
    {"undefined", CLASS_RESERVED, CODE_INVALID},
    {"us", CLASS_UNITS, CODE_MICROSEC},
    {"usec", CLASS_UNITS, CODE_MICROSEC},
    {"usecond", CLASS_UNITS, CODE_MICROSEC},
    {"useconds", CLASS_UNITS, CODE_MICROSEC},
    {"usecs", CLASS_UNITS, CODE_MICROSEC},
    {"w", CLASS_UNITS, CODE_WEEK},
    {"week", CLASS_UNITS, CODE_WEEK},
    {"weeks", CLASS_UNITS, CODE_WEEK},
    {"y", CLASS_UNITS, CODE_YEAR},
    {"year", CLASS_UNITS, CODE_YEAR},
    {"years", CLASS_UNITS, CODE_YEAR},
    {"yr", CLASS_UNITS, CODE_YEAR},
    {"yrs", CLASS_UNITS, CODE_YEAR},
};
// The row count, not the last index; datebsearch subtracts the one itself.
const int szdeltatktbl = (int)(sizeof(deltatktbl) / sizeof(deltatktbl[0]));

// The three expected row counts are fixed at compile time, so a row lost or added by accident
// stops the build. A deliberate change to a table must update its number here. Order is not
// covered by this and is left to CheckDateTokenTables.
static_assert(sizeof(datetktbl) / sizeof(datetktbl[0]) == 284);
// Each of these five words also has a row in datetktbl, so turning the flag on changes meanings
// but adds no new word.
static_assert(sizeof(australian_datetktbl) / sizeof(australian_datetktbl[0]) == 5);
static_assert(sizeof(deltatktbl) / sizeof(deltatktbl[0]) == 64);

// Slots start out null, being static, and point straight into the constant tables, so nothing here
// is ever freed. A slot may refer to a row of datetktbl or of australian_datetktbl, and nothing in
// the slot tells which.
static const DateToken *datecache[MAXDATEFIELDS];
// Separate from datecache because a word such as "m" would match a cached row of the other table
// and come back with the wrong unit. It needs no clearing, as deltatktbl is its only source.
static const DateToken *deltacache[MAXDATEFIELDS];

/* Minutes per unit of a zone row's value. */
static constexpr int ZONE_UNIT_MINUTES = 15;

/* Binary search of nel rows sorted by token; null when absent. */
static const DateToken *datebsearch(const char *key, const DateToken *base, int nel)
{
    // If the key has a row, its index lies within low..high, both ends included. With nel of 0,
    // high starts at -1, the loop is skipped and the result is null. Tracing "cst" in the five
    // Australian rows: index 2 is "east", so high becomes 1; index 0 is "acst", so low becomes 1;
    // index 1 matches.
    int low = 0;
    int high = nel - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        const DateToken *position = base + middle;
        // Comparing the first bytes settles most steps without a strncmp call. The signed casts
        // make a byte above 127 negative, hence below every row, since the tokens all begin with
        // ASCII characters; such a word drifts to the low end and is not found. An empty word has
        // first byte 0 and ends the same way.
        int result = (int)(signed char)key[0] - (int)(signed char)position->token[0];
        if (result == 0) {
            // Reached only when the first bytes agree. The length limit lets a row that fills all
            // TOKMAXLEN characters match without a terminator being looked at, and shorter rows
            // match only if the word ends where they do.
            result = strncmp(key, position->token, TOKMAXLEN);
            if (result == 0)
                return position;
        }
        // The middle row is excluded on either side, so the range shrinks at every step and the
        // loop must end.
        if (result < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

/* The class and value of the row found (zone rows as minutes west). */
static int token_class(const DateToken *tp, int *val)
{
    // Has to come before the switch, which reads through the pointer. An unknown word is an
    // ordinary result, not an error: the caller gets CLASS_UNRECOGNIZED, and val is set to 0
    // rather than left untouched.
    if (tp == nullptr) {
        *val = 0;
        return CLASS_UNRECOGNIZED;
    }
    switch (tp->type) {
    // These three classes store quarter hours east, so the sign is flipped and the value scaled:
    // "est" is -20 and gives 300, "npt" is 23 and gives -345. "dst" goes through the same
    // conversion, so its 4 becomes -60 and can be added to a zone's result: 300 for "est" plus -60
    // is 240, exactly what "edt" gives. A new class that holds an offset must be listed here, or
    // its raw quarter hours would be returned.
    case CLASS_ZONE:
    case CLASS_DST_ZONE:
    case CLASS_DST_MODIFIER:
        *val = -tp->value * ZONE_UNIT_MINUTES;
        break;
    // Month and weekday numbers, unit codes and flags pass through as stored: "may" gives 5 and
    // "pm" gives 1.
    default:
        *val = tp->value;
        break;
    }
    // The class is returned unconverted, so a caller can still tell a daylight zone from a
    // standard one although both values were scaled alike.
    return tp->type;
}

// Looks up a word of a date, time or timestamp and returns its class, with the number in val. The
// comparison is case-sensitive and the tables are in lower case, so the caller must fold the word
// first. It must also pass a field within 0..MAXDATEFIELDS-1, since that indexes the cache
// directly.
int DecodeSpecial(int field, const char *lowtoken, int *val)
{
    Assert(field >= 0 && field < MAXDATEFIELDS);
    const DateToken *tp = datecache[field];
    // The null test comes first because an unused slot has no token to compare. A hit needs the
    // same match as the search does: with "jan" cached, another "jan" is answered at once, while
    // "january" differs at the fourth character and is searched for.
    if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0) {
        // Drops the row that just failed to match. Without this, with the flag off, the null test
        // further down would fail, the search would be skipped, and a cached "jan" would be
        // returned for the word "feb".
        tp = nullptr;
        if (Australian_timezones)
            tp = datebsearch(lowtoken, australian_datetktbl, australian_szdatetktbl);
        // Covers both the flag being off and a word the Australian table lacks, such as "pst".
        // Searching in the other order would never reach the Australian rows, as their words are
        // all in the main table too.
        if (tp == nullptr)
            tp = datebsearch(lowtoken, datetktbl, szdatetktbl);
        // Stored even when null, so an unknown word empties the slot and the next word at this
        // position is searched for in full.
        datecache[field] = tp;
    }
    return token_class(tp, val);
}

// The counterpart of DecodeSpecial for intervals and field names, with the same demands on field
// and on lower case. It does not look at Australian_timezones.
int DecodeUnits(int field, const char *lowtoken, int *val)
{
    Assert(field >= 0 && field < MAXDATEFIELDS);
    const DateToken *tp = deltacache[field];
    if (tp == nullptr || strncmp(lowtoken, tp->token, TOKMAXLEN) != 0) {
        // Assigns the result unconditionally, so the mismatched cached row needs no separate reset
        // here. A word that is not found leaves null in the slot.
        tp = datebsearch(lowtoken, deltatktbl, szdeltatktbl);
        deltacache[field] = tp;
    }
    return token_class(tp, val);
}

// Neither the new value nor its source matters, because cached rows have to go whichever way the
// setting changes. If "est" stayed cached with 300 minutes when the flag was turned on, the
// comparison in DecodeSpecial would still succeed and the Australian row would not be consulted.
bool ClearDateCache(bool, bool doit, GucSource)
{
    // Without doit the call is only a trial, so the cache is left as it is. Zeroed slots read as
    // null pointers, which sends the next lookup at each position to a search. deltacache is left
    // alone, since no row in it depends on the setting.
    if (doit)
        memset(datecache, 0, sizeof(datecache));
    // Either value of the setting is acceptable, so the hook never refuses one.
    return true;
}

// Returns true if the rows are strictly ascending. Comparing neighbours is enough, since order
// carries over from pair to pair, and a table of no rows or one row passes without a comparison.
bool CheckDateTokenTable(const char *tablename, const DateToken *base, int nel)
{
    bool ok = true;
    for (int i = 1; i < nel; i++) {
        // Equality counts as an error as well: with two rows for one word, the search would return
        // whichever it happened to hit first. The length limit is the one the search uses, so two
        // tokens that differ only beyond it would be reported as duplicates.
        if (strncmp(base[i - 1].token, base[i].token, TOKMAXLEN) >= 0) {
            // The precision keeps the printing within TOKMAXLEN characters, so a token that fills
            // its full width needs no terminator. Logging at LOG level does not stop the loop, so
            // one run reports all misplaced pairs, and the return value leaves the consequence to
            // the caller.
            elog(LOG, "ordering error in %s table: \"%.*s\" >= \"%.*s\"", tablename, TOKMAXLEN,
                 base[i - 1].token, TOKMAXLEN, base[i].token);
            ok = false;
        }
    }
    return ok;
}

// Returns true only if all three tables are in order. It reads constant data and changes nothing
// but the log.
bool CheckDateTokenTables(void)
{
    bool ok = true;
    // The &= operator, unlike &&, does not short-circuit, so the later tables are still checked
    // and logged after an earlier one has failed. A new table needs its own line here to be
    // covered.
    ok &= CheckDateTokenTable("datetktbl", datetktbl, szdatetktbl);
    ok &= CheckDateTokenTable("deltatktbl", deltatktbl, szdeltatktbl);
    ok &= CheckDateTokenTable("australian_datetktbl", australian_datetktbl, australian_szdatetktbl);
    return ok;
}
