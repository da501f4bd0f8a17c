/*
 * zq_export's object records and their registry, and the dependency sort.
 *
 * Everything zq_export writes is first loaded as a DumpableObject: one
 * record per schema, type, function, table, index, ... with its catalog
 * identity, a DumpId and the DumpIds it depends on.  Every record starts
 * with the DumpableObject head, so a DumpableObject pointer of a given
 * kind may be cast to the kind's record.  Records are allocated as arrays
 * per kind by the catalog readers and live until the program ends;
 * references between them are plain pointers.
 *
 * Invariants: DumpIds are given in creation order from 1 and never reused;
 * dumpIdMap[id] is the object given that id (entries made by createDumpId
 * have none); every dependency names an id given earlier or later in the
 * same run.
 */
#ifndef ZQ_CLIENTS_DUMP_DUMPOBJECTS_H
#define ZQ_CLIENTS_DUMP_DUMPOBJECTS_H

#include <cstddef>

#include "clients/dump/archive.h"
#include "port/typed_alloc.h"

/* The values index the priority tables of the sort. */
enum DumpableObjectType {
    OBJ_SCHEMA = 0,
    OBJ_TYPE = 1,
    OBJ_FUNCTION = 2,
    OBJ_AGGREGATE = 3,
    OBJ_OPERATOR = 4,
    OBJ_OPCLASS = 5,
    OBJ_CONVERSION = 6,
    OBJ_TABLE = 7,
    OBJ_ATTRDEF = 8,
    OBJ_INDEX = 9,
    OBJ_RULE = 10,
    OBJ_TRIGGER = 11,
    OBJ_CONSTRAINT = 12,
    OBJ_FK_CONSTRAINT = 13,
    OBJ_LANGUAGE = 14,
    OBJ_CAST = 15,
    OBJ_TABLE_DATA = 16,
    OBJ_TABLE_TYPE = 17,
    OBJ_BLOBS = 18,
    OBJ_BLOB_COMMENTS = 19
};

struct SchemaObject;

/* The head of every record. */
struct DumpableObject {
    DumpableObjectType objType;
    CatalogId catId;
    DumpId dumpId;
    char *name;
    SchemaObject *schema; /* null for kinds without a schema */
    DumpId *dependencies; /* must come before this object */
    int nDeps;
    int allocDeps;
};

struct SchemaObject {
    DumpableObject dobj;
    char *rolname;
    char *nspacl;
    bool dump;
};

struct ConstraintObject;
struct TableObject;
struct TriggerObject;

struct TypeObject {
    DumpableObject dobj;
    char *rolname;
    Oid typinput;
    Oid typelem;
    Oid typrelid;    /* 0 unless a row type */
    char typrelkind; /* ' ' when none */
    char typtype;    /* 'b' base, 'c' composite, 'd' domain, ... */
    bool isArray;    /* user-defined array: element set, name not "_..." */
    bool isDefined;  /* false for shell types */
    int nDomChecks;
    ConstraintObject *domChecks;
};

struct FunctionObject {
    DumpableObject dobj;
    char *rolname;
    Oid lang;
    int nargs;
    Oid *argtypes; /* nargs entries, null when 0 */
    Oid prorettype;
    char *proacl;
};

struct AggregateObject {
    FunctionObject aggfn;
    bool anybasetype;  /* filled when dumped */
    char *fmtbasetype; /* filled when dumped */
};

struct OperatorObject {
    DumpableObject dobj;
    char *rolname;
    Oid oprcode;
};

struct OpclassObject {
    DumpableObject dobj;
    char *rolname;
};

struct ConversionObject {
    DumpableObject dobj;
    char *rolname;
};

struct ColumnDefaultObject;

struct TableObject {
    DumpableObject dobj;
    char *rolname;
    char *relacl;
    char relkind;        /* 'r', 'S', 'v', 'c' */
    char *reltablespace; /* "" for the default */
    bool hasindex;
    bool hasrules;
    bool hasoids;
    int ncheck;
    int ntrig;
    Oid owning_tab; /* a SERIAL column's sequence: its table and column */
    int owning_col;
    bool interesting; /* its columns must be read */
    bool dump;

    /* Filled for interesting tables. */
    int numatts;
    char **attnames;
    char **atttypnames;
    int *atttypmod;
    int *attstattarget;
    char *attstorage;
    char *typstorage;
    bool *attisdropped;
    bool *attislocal;
    bool *attisserial;
    bool *notnull;
    ColumnDefaultObject **attrdefs;
    bool *inhAttrs;
    bool *inhAttrDef;
    bool *inhNotNull;
    ConstraintObject *checkexprs; /* ncheck entries */
    int numParents;
    TableObject **parents;

    /* Filled for dumped tables with triggers. */
    TriggerObject *triggers; /* those dumped as triggers (numTriggers) */
    int numTriggers;
    /* Its foreign-key triggers were all off: how many of the dumped keys
     * that make them (its own and those that refer to it) are still to
     * be written; the last turns them off again. */
    int fkKeysToCome;
};

struct ColumnDefaultObject {
    DumpableObject dobj;
    TableObject *adtable;
    int adnum; /* 1-based */
    char *adef_expr;
    bool separate;
};

struct IndexObject {
    DumpableObject dobj;
    TableObject *indextable;
    char *indexdef;
    char *tablespace;
    int indnkeys;
    Oid indkeys[32]; /* 0 ends the list */
    bool indisclustered;
    DumpId indexconstraint; /* the owning constraint, 0 = none */
};

struct RuleObject {
    DumpableObject dobj;
    TableObject *ruletable;
    char ev_type; /* '1' = ON SELECT */
    bool is_instead;
    bool separate;
};

struct TriggerObject {
    DumpableObject dobj;
    TableObject *tgtable;
    char *tgfname;
    int tgtype;
    int tgnargs;
    char *tgargs; /* each argument ends with backslash, "000" */
    bool tgisconstraint;
    char *tgconstrname;
    Oid tgconstrrelid;
    char *tgconstrrelname;
    bool tgenabled;
    bool tgdeferrable;
    bool tginitdeferred;
};

struct ConstraintObject {
    DumpableObject dobj;
    TableObject *contable; /* null for a domain constraint */
    TypeObject *condomain; /* null for a table constraint */
    char contype;          /* 'c', 'f', 'p', 'u' */
    char *condef;
    DumpId conindex; /* primary key and unique only */
    bool coninherited;
    bool separate;
    /* A foreign key: its own table and the one it refers to, where their
     * foreign-key triggers were all off (each counted in fkKeysToCome). */
    TableObject *fkTriggersOff[2];
};

struct LanguageObject {
    DumpableObject dobj;
    bool lanpltrusted;
    Oid lanplcallfoid;
    Oid lanvalidator; /* 0 = none */
    char *lanacl;
};

struct CastObject {
    DumpableObject dobj;
    Oid castsource;
    Oid casttarget;
    Oid castfunc;     /* 0 = binary compatible */
    char castcontext; /* 'e', 'a', 'i' */
};

struct TableDataObject {
    DumpableObject dobj;
    TableObject *tdtable;
    bool oids;
};

struct InheritanceLink {
    Oid inhrelid;
    Oid inhparent;
};

struct CommentRecord {
    const char *descr;
    Oid classoid;
    Oid objoid;
    int objsubid;
};

/* The null catalog identity. */
extern const CatalogId nilCatalogId;

/* Allocation that ends the program with "out of memory" on failure (a size
 * that overflows too): the allocators the typed helpers of
 * port/typed_alloc.h take. */
void *dumpMalloc(size_t size);
void *dumpCalloc(size_t count, size_t size);
char *dumpStrdup(const char *text);

/* ---- The registry ---- */
void AssignDumpId(DumpableObject *dobj);
DumpId createDumpId(void);
DumpId getMaxDumpId(void);
DumpableObject *findObjectByDumpId(DumpId dumpId);
DumpableObject *findObjectByCatalogId(CatalogId catalogId);
void getDumpableObjects(DumpableObject ***objs, int *numObjs);
void addObjectDependency(DumpableObject *dobj, DumpId refId);
void removeObjectDependency(DumpableObject *dobj, DumpId refId);

/* Kind arrays for the lookups by OID, set by the readers. */
void setFuncArray(FunctionObject *funcs, int count);
TableObject *findTableByOid(Oid oid);
TypeObject *findTypeByOid(Oid oid);
FunctionObject *findFuncByOid(Oid oid);
OperatorObject *findOprByOid(Oid oid);
SchemaObject *findNamespace(Oid nsoid, Oid objoid);

void parseOidArray(const char *str, Oid *array, int arraysize);

/* ---- The dependency sort ---- */
void sortDumpableObjectsByTypeName(DumpableObject **objs, int numObjs);
void sortDumpableObjectsByTypeOid(DumpableObject **objs, int numObjs);
void sortDumpableObjects(DumpableObject **objs, int numObjs);
void describeDumpableObject(DumpableObject *obj, char *buf, int bufsize);

#endif
