"""A TPC-H-shaped database and its 22 decision-support queries, for
`make bench-peers`.

The generator writes the eight tables as tab-separated files, from the
benchmark's table rules: the cardinalities per scale factor (REGION 5,
NATION 25, SUPPLIER 10k, PART 200k, PARTSUPP 800k, CUSTOMER 150k, ORDERS
1.5M, LINEITEM about 6M at scale 1), the key rules (sparse order keys, no
orders for every third customer, each part's four suppliers), the value
domains (the word lists of names, types, containers, segments,
priorities, ship modes and instructions, phone numbers by nation, the
retail price formula, the date rules of orders and line items, the
return flags and line status against the current date, the order status
and total price from the lines) and comments cut from a text pool made
by the benchmark's sentence grammar.  The seed is fixed: the same scale
gives the same files.

The queries are the standard ones with the default substitution
parameters, written in the SQL all three systems accept.  Rewritten for
every system alike: dates are string literals computed beforehand (no
interval arithmetic); Q13's derived table names its columns inside
(no column list after the alias); Q15's view is made once before the
runs; Q22 uses substr() for substring(... from ... for ...).  Per
system: the year of a date (extract on ours and MariaDB, strftime on
SQLite), and SQLite's money columns are REAL (its DECIMAL would store
whole amounts as integers and divide them as integers).
"""
import datetime
import os
import random

# ---- Value domains ----

NATIONS = [("ALGERIA", 0), ("ARGENTINA", 1), ("BRAZIL", 1), ("CANADA", 1), ("EGYPT", 4),
           ("ETHIOPIA", 0), ("FRANCE", 3), ("GERMANY", 3), ("INDIA", 2), ("INDONESIA", 2),
           ("IRAN", 4), ("IRAQ", 4), ("JAPAN", 2), ("JORDAN", 4), ("KENYA", 0),
           ("MOROCCO", 0), ("MOZAMBIQUE", 0), ("PERU", 1), ("CHINA", 2), ("ROMANIA", 3),
           ("SAUDI ARABIA", 4), ("VIETNAM", 2), ("RUSSIA", 3), ("UNITED KINGDOM", 3),
           ("UNITED STATES", 1)]
REGIONS = ["AFRICA", "AMERICA", "ASIA", "EUROPE", "MIDDLE EAST"]

COLORS = """almond antique aquamarine azure beige bisque black blanched blue blush brown
burlywood burnished chartreuse chiffon chocolate coral cornflower cornsilk cream cyan dark
deep dim dodger drab firebrick floral forest frosted gainsboro ghost goldenrod green grey
honeydew hot indian ivory khaki lace lavender lawn lemon light lime linen magenta maroon
medium metallic midnight mint misty moccasin navajo navy olive orange orchid pale papaya
peach peru pink plum powder puff purple red rose rosy royal saddle salmon sandy seashell
sienna sky slate smoke snow spring steel tan thistle tomato turquoise violet wheat
white yellow""".split()
assert len(COLORS) == 92

TYPE_S1 = ["STANDARD", "SMALL", "MEDIUM", "LARGE", "ECONOMY", "PROMO"]
TYPE_S2 = ["ANODIZED", "BURNISHED", "PLATED", "POLISHED", "BRUSHED"]
TYPE_S3 = ["TIN", "NICKEL", "BRASS", "STEEL", "COPPER"]
CONT_S1 = ["SM", "LG", "MED", "JUMBO", "WRAP"]
CONT_S2 = ["CASE", "BOX", "BAG", "JAR", "PKG", "PACK", "CAN", "DRUM"]
SEGMENTS = ["AUTOMOBILE", "BUILDING", "FURNITURE", "MACHINERY", "HOUSEHOLD"]
PRIORITIES = ["1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"]
INSTRUCTIONS = ["DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"]
SHIPMODES = ["REG AIR", "AIR", "RAIL", "SHIP", "TRUCK", "MAIL", "FOB"]

# The text grammar's word lists, with their weights.
NOUNS = [("foxes", 1), ("ideas", 1), ("theodolites", 1), ("pinto beans", 1),
         ("instructions", 1), ("dependencies", 10), ("excuses", 10), ("platelets", 10),
         ("asymptotes", 10), ("courts", 5), ("dolphins", 5), ("multipliers", 1),
         ("sauternes", 1), ("warthogs", 1), ("frets", 1), ("dinos", 1), ("attainments", 1),
         ("somas", 1), ("Tiresias", 1), ("patterns", 1), ("forges", 1), ("braids", 1),
         ("hockey players", 1), ("frays", 1), ("warhorses", 1), ("dugouts", 1),
         ("notornis", 1), ("epitaphs", 1), ("pearls", 1), ("tithes", 1), ("waters", 1),
         ("orbits", 1), ("gifts", 1), ("sheaves", 1), ("depths", 1), ("sentiments", 1),
         ("decoys", 1), ("realms", 1), ("pains", 1), ("grouches", 1), ("escapades", 1),
         ("packages", 40), ("requests", 40), ("accounts", 40), ("deposits", 40)]
VERBS = [(v, 1) for v in """sleep wake are cajole haggle nag use boost affix detect integrate
maintain nod was lose sublate solve thrash promise engage hinder print x-ray breach eat grow
impress mold poach serve run dazzle snooze doze unwind kindle play hang believe doubt""".split()]
ADJECTIVES = [(a, 1) for a in """furious sly careful blithe quick fluffy slow quiet ruthless
thin close dogged daring brave stealthy permanent enticing idle busy regular final ironic even
bold silent""".split()] + [("special", 20), ("pending", 20), ("unusual", 20), ("express", 20)]
ADVERBS = [(a, 1) for a in """sometimes always never furiously slyly carefully blithely
quickly fluffily slowly quietly ruthlessly thinly closely doggedly daringly bravely stealthily
permanently enticingly idly busily regularly finally ironically evenly boldly silently""".split()]
PREPOSITIONS = [(p, 1) for p in ["about", "above", "according to", "across", "after",
                                 "against", "along", "alongside of", "among", "around", "at",
                                 "atop", "before", "behind", "beneath", "beside", "besides",
                                 "between", "beyond", "by", "despite", "during", "except",
                                 "for", "from", "in place of", "inside", "instead of", "into",
                                 "near", "of", "on", "outside", "over", "past", "since",
                                 "through", "throughout", "to", "toward", "under", "until",
                                 "up", "upon", "without", "with", "within"]]
AUXILIARIES = [(a, 1) for a in ["do", "may", "might", "shall", "will", "would", "can", "could",
                                "should", "ought to", "must", "will have to", "shall have to",
                                "could have to", "should have to", "must have to", "need to",
                                "try to"]]
TERMINATORS = [(".", 50), (";", 1), (":", 1), ("?", 1), ("!", 1), ("--", 1)]
SENTENCES = [("NVT", 3), ("NVPT", 3), ("NVNT", 3), ("NPVNT", 1), ("NPVPT", 1)]
NOUN_PHRASES = [("N", 10), ("JN", 20), ("J,JN", 10), ("DJN", 50)]
VERB_PHRASES = [("V", 30), ("XV", 1), ("VD", 40), ("XVD", 1)]

START = datetime.date(1992, 1, 1)
END = datetime.date(1998, 12, 31)
CURRENT = datetime.date(1995, 6, 17)
POOL_SIZE = 1 << 21


class Picker:
    """Weighted choice from a list of (value, weight)."""

    def __init__(self, rng, pairs):
        self.rng = rng
        self.values = []
        for v, wgt in pairs:
            self.values.extend([v] * wgt)

    def __call__(self):
        return self.values[int(self.rng.random() * len(self.values))]


def text_pool(rng, size):
    """Sentences of the grammar, concatenated: comments are cut from it."""
    pick = {k: Picker(rng, p) for k, p in (("N", NOUNS), ("V", VERBS), ("J", ADJECTIVES),
                                           ("D", ADVERBS), ("P", PREPOSITIONS),
                                           ("X", AUXILIARIES), ("T", TERMINATORS))}
    sentence = Picker(rng, SENTENCES)
    noun_phrase = Picker(rng, NOUN_PHRASES)
    verb_phrase = Picker(rng, VERB_PHRASES)

    def phrase(shape):
        words = []
        for c in shape:
            if c == ",":
                words[-1] += ","
            else:
                words.append(pick[c]())
        return " ".join(words)

    out = []
    n = 0
    while n < size:
        words = []
        for c in sentence():
            if c == "N":
                words.append(phrase(noun_phrase()))
            elif c == "V":
                words.append(phrase(verb_phrase()))
            elif c == "P":
                words.append(pick["P"]() + " the " + pick["N"]())
            else:
                words[-1] += pick["T"]()
        s = " ".join(words) + " "
        out.append(s)
        n += len(s)
    return "".join(out)[:size]


class Gen:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.pool = text_pool(self.rng, POOL_SIZE)
        self.r = self.rng.random

    def num(self, lo, hi):
        return lo + int(self.r() * (hi - lo + 1))

    def text(self, lo, hi):
        n = self.num(lo, hi)
        at = self.num(0, POOL_SIZE - n - 1)
        return self.pool[at:at + n].strip()

    def vstring(self, lo, hi):
        chars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ,"
        return "".join(chars[int(self.r() * len(chars))] for _ in range(self.num(lo, hi)))

    def phone(self, nation):
        return "%02d-%03d-%03d-%04d" % (nation + 10, self.num(100, 999), self.num(100, 999),
                                         self.num(1000, 9999))

    def money(self, lo, hi):
        return cents(self.num(lo, hi))


def cents(c):
    return "%s%d.%02d" % ("-" if c < 0 else "", abs(c) // 100, abs(c) % 100)


def retail_cents(partkey):
    return 90000 + (partkey // 10) % 20001 + 100 * (partkey % 1000)


def part_supplier(partkey, i, nsupp):
    return (partkey + i * (nsupp // 4 + (partkey - 1) // nsupp)) % nsupp + 1


def order_key(i):
    """The i-th order's key (from 1): only the first 8 of every 32 keys are used."""
    return ((i - 1) // 8) * 32 + (i - 1) % 8 + 1


TABLES = ["region", "nation", "supplier", "customer", "part", "partsupp", "orders", "lineitem"]


def generate(directory, sf, seed=19):
    """Writes <table>.tbl for the eight tables into directory."""
    g = Gen(seed)
    num, text = g.num, g.text
    nsupp = max(int(10000 * sf), 4)
    ncust = max(int(150000 * sf), 3)
    npart = max(int(200000 * sf), 1)
    norders = max(int(1500000 * sf), 1)
    days = [(START + datetime.timedelta(d)).isoformat() for d in range((END - START).days + 200)]
    current = (CURRENT - START).days
    last_order_day = (END - START).days - 151

    def out(name):
        f = open(os.path.join(directory, name + ".tbl"), "w")
        os.chmod(f.name, 0o644)
        return f

    with out("region") as f:
        for k, name in enumerate(REGIONS):
            f.write("%d\t%s\t%s\n" % (k, name, text(31, 115)))
    with out("nation") as f:
        for k, (name, region) in enumerate(NATIONS):
            f.write("%d\t%s\t%d\t%s\n" % (k, name, region, text(31, 114)))
    with out("supplier") as f:
        # A few suppliers' comments carry customer complaints or recommendations.
        special = {}
        for kind in ("Complaints", "Recommends"):
            for _ in range(max(int(5 * sf), 1)):
                special[num(1, nsupp)] = kind
        for k in range(1, nsupp + 1):
            nation = num(0, 24)
            comment = text(25, 100)
            if k in special:
                words = ("Customer ", special[k])
                at = num(0, max(len(comment) - 20, 0))
                comment = (comment[:at] + words[0] + text(0, 5) + " " + words[1] + comment[at:])[:100]
            f.write("%d\tSupplier#%09d\t%s\t%d\t%s\t%s\t%s\n" % (
                k, k, g.vstring(10, 40), nation, g.phone(nation), g.money(-99999, 999999),
                comment))
    with out("customer") as f:
        for k in range(1, ncust + 1):
            nation = num(0, 24)
            f.write("%d\tCustomer#%09d\t%s\t%d\t%s\t%s\t%s\t%s\n" % (
                k, k, g.vstring(10, 40), nation, g.phone(nation), g.money(-99999, 999999),
                SEGMENTS[num(0, 4)], text(29, 116)))
    with out("part") as f, out("partsupp") as fs:
        for k in range(1, npart + 1):
            name = " ".join(g.rng.sample(COLORS, 5))
            m = num(1, 5)
            f.write("%d\t%s\tManufacturer#%d\tBrand#%d%d\t%s %s %s\t%d\t%s %s\t%s\t%s\n" % (
                k, name, m, m, num(1, 5), TYPE_S1[num(0, 5)], TYPE_S2[num(0, 4)],
                TYPE_S3[num(0, 4)], num(1, 50), CONT_S1[num(0, 4)], CONT_S2[num(0, 7)],
                cents(retail_cents(k)), text(5, 22)))
            for i in range(4):
                fs.write("%d\t%d\t%d\t%s\t%s\n" % (k, part_supplier(k, i, nsupp), num(1, 9999),
                                                   g.money(100, 100000), text(49, 198)))
    with out("orders") as fo, out("lineitem") as fl:
        for i in range(1, norders + 1):
            okey = order_key(i)
            cust = num(1, ncust)
            while cust % 3 == 0:
                cust = num(1, ncust)
            oday = num(0, last_order_day)
            total = 0
            statuses = set()
            for line in range(1, num(1, 7) + 1):
                pkey = num(1, npart)
                skey = part_supplier(pkey, num(0, 3), nsupp)
                qty = num(1, 50)
                ext = qty * retail_cents(pkey)
                disc = num(0, 10)
                tax = num(0, 8)
                ship = oday + num(1, 121)
                commit = oday + num(30, 90)
                receipt = ship + num(1, 30)
                flag = ("R" if g.r() < 0.5 else "A") if receipt <= current else "N"
                status = "O" if ship > current else "F"
                statuses.add(status)
                total += ext * (100 - disc) * (100 + tax) // 10000
                fl.write("%d\t%d\t%d\t%d\t%d\t%s\t0.%02d\t0.%02d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" % (
                    okey, pkey, skey, line, qty, cents(ext), disc, tax, flag, status,
                    days[ship], days[commit], days[receipt], INSTRUCTIONS[num(0, 3)],
                    SHIPMODES[num(0, 6)], text(10, 43)))
            ostatus = "P" if len(statuses) > 1 else statuses.pop()
            fo.write("%d\t%d\t%s\t%s\t%s\t%s\tClerk#%09d\t0\t%s\n" % (
                okey, cust, ostatus, cents(total), days[oday], PRIORITIES[num(0, 4)],
                num(1, max(int(1000 * sf), 1)), text(19, 78)))


def schema(money):
    """CREATE TABLE statements; money is the type of amounts."""
    m = money
    return [
        "CREATE TABLE region (r_regionkey int PRIMARY KEY, r_name char(25), r_comment varchar(152))",
        "CREATE TABLE nation (n_nationkey int PRIMARY KEY, n_name char(25), n_regionkey int, "
        "n_comment varchar(152))",
        "CREATE TABLE supplier (s_suppkey int PRIMARY KEY, s_name char(25), s_address varchar(40), "
        "s_nationkey int, s_phone char(15), s_acctbal %s, s_comment varchar(101))" % m,
        "CREATE TABLE customer (c_custkey int PRIMARY KEY, c_name varchar(25), "
        "c_address varchar(40), c_nationkey int, c_phone char(15), c_acctbal %s, "
        "c_mktsegment char(10), c_comment varchar(117))" % m,
        "CREATE TABLE part (p_partkey int PRIMARY KEY, p_name varchar(55), p_mfgr char(25), "
        "p_brand char(10), p_type varchar(25), p_size int, p_container char(10), "
        "p_retailprice %s, p_comment varchar(23))" % m,
        "CREATE TABLE partsupp (ps_partkey int, ps_suppkey int, ps_availqty int, "
        "ps_supplycost %s, ps_comment varchar(199), PRIMARY KEY (ps_partkey, ps_suppkey))" % m,
        "CREATE TABLE orders (o_orderkey int PRIMARY KEY, o_custkey int, o_orderstatus char(1), "
        "o_totalprice %s, o_orderdate date, o_orderpriority char(15), o_clerk char(15), "
        "o_shippriority int, o_comment varchar(79))" % m,
        "CREATE TABLE lineitem (l_orderkey int, l_partkey int, l_suppkey int, "
        "l_linenumber int, l_quantity %s, l_extendedprice %s, l_discount %s, l_tax %s, "
        "l_returnflag char(1), l_linestatus char(1), l_shipdate date, l_commitdate date, "
        "l_receiptdate date, l_shipinstruct char(25), l_shipmode char(10), "
        "l_comment varchar(44), PRIMARY KEY (l_orderkey, l_linenumber))" % (m, m, m, m),
    ]


# Beside the primary keys, indexes on the foreign keys the queries join on
# (made after the load, on every system alike).
INDEXES = [
    "CREATE INDEX lineitem_part_supp ON lineitem (l_partkey, l_suppkey)",
    "CREATE INDEX orders_cust ON orders (o_custkey)",
    "CREATE INDEX partsupp_supp ON partsupp (ps_suppkey)",
    "CREATE INDEX customer_nation ON customer (c_nationkey)",
    "CREATE INDEX supplier_nation ON supplier (s_nationkey)",
]

REVENUE_VIEW = ("CREATE VIEW revenue0 (supplier_no, total_revenue) AS "
                "SELECT l_suppkey, sum(l_extendedprice * (1 - l_discount)) FROM lineitem "
                "WHERE l_shipdate >= '1996-01-01' AND l_shipdate < '1996-04-01' "
                "GROUP BY l_suppkey")


def queries(sf, year):
    """The 22 queries; year(expr) gives the year of a date in the system's SQL."""
    return {
        1: """SELECT l_returnflag, l_linestatus, sum(l_quantity) AS sum_qty,
  sum(l_extendedprice) AS sum_base_price,
  sum(l_extendedprice * (1 - l_discount)) AS sum_disc_price,
  sum(l_extendedprice * (1 - l_discount) * (1 + l_tax)) AS sum_charge,
  avg(l_quantity) AS avg_qty, avg(l_extendedprice) AS avg_price, avg(l_discount) AS avg_disc,
  count(*) AS count_order
FROM lineitem WHERE l_shipdate <= '1998-09-02'
GROUP BY l_returnflag, l_linestatus ORDER BY l_returnflag, l_linestatus""",
        2: """SELECT s_acctbal, s_name, n_name, p_partkey, p_mfgr, s_address, s_phone, s_comment
FROM part, supplier, partsupp, nation, region
WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey AND p_size = 15
  AND p_type LIKE '%BRASS' AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey
  AND r_name = 'EUROPE'
  AND ps_supplycost = (SELECT min(ps_supplycost) FROM partsupp, supplier, nation, region
                       WHERE p_partkey = ps_partkey AND s_suppkey = ps_suppkey
                         AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey
                         AND r_name = 'EUROPE')
ORDER BY s_acctbal DESC, n_name, s_name, p_partkey LIMIT 100""",
        3: """SELECT l_orderkey, sum(l_extendedprice * (1 - l_discount)) AS revenue, o_orderdate,
  o_shippriority
FROM customer, orders, lineitem
WHERE c_mktsegment = 'BUILDING' AND c_custkey = o_custkey AND l_orderkey = o_orderkey
  AND o_orderdate < '1995-03-15' AND l_shipdate > '1995-03-15'
GROUP BY l_orderkey, o_orderdate, o_shippriority
ORDER BY revenue DESC, o_orderdate LIMIT 10""",
        4: """SELECT o_orderpriority, count(*) AS order_count FROM orders
WHERE o_orderdate >= '1993-07-01' AND o_orderdate < '1993-10-01'
  AND EXISTS (SELECT * FROM lineitem WHERE l_orderkey = o_orderkey
              AND l_commitdate < l_receiptdate)
GROUP BY o_orderpriority ORDER BY o_orderpriority""",
        5: """SELECT n_name, sum(l_extendedprice * (1 - l_discount)) AS revenue
FROM customer, orders, lineitem, supplier, nation, region
WHERE c_custkey = o_custkey AND l_orderkey = o_orderkey AND l_suppkey = s_suppkey
  AND c_nationkey = s_nationkey AND s_nationkey = n_nationkey AND n_regionkey = r_regionkey
  AND r_name = 'ASIA' AND o_orderdate >= '1994-01-01' AND o_orderdate < '1995-01-01'
GROUP BY n_name ORDER BY revenue DESC""",
        6: """SELECT sum(l_extendedprice * l_discount) AS revenue FROM lineitem
WHERE l_shipdate >= '1994-01-01' AND l_shipdate < '1995-01-01'
  AND l_discount BETWEEN 0.05 AND 0.07 AND l_quantity < 24""",
        7: """SELECT supp_nation, cust_nation, l_year, sum(volume) AS revenue
FROM (SELECT n1.n_name AS supp_nation, n2.n_name AS cust_nation,
        %s AS l_year, l_extendedprice * (1 - l_discount) AS volume
      FROM supplier, lineitem, orders, customer, nation n1, nation n2
      WHERE s_suppkey = l_suppkey AND o_orderkey = l_orderkey AND c_custkey = o_custkey
        AND s_nationkey = n1.n_nationkey AND c_nationkey = n2.n_nationkey
        AND ((n1.n_name = 'FRANCE' AND n2.n_name = 'GERMANY')
          OR (n1.n_name = 'GERMANY' AND n2.n_name = 'FRANCE'))
        AND l_shipdate BETWEEN '1995-01-01' AND '1996-12-31') AS shipping
GROUP BY supp_nation, cust_nation, l_year ORDER BY supp_nation, cust_nation, l_year"""
        % year("l_shipdate"),
        8: """SELECT o_year, sum(CASE WHEN nation = 'BRAZIL' THEN volume ELSE 0 END) / sum(volume)
  AS mkt_share
FROM (SELECT %s AS o_year, l_extendedprice * (1 - l_discount) AS volume,
        n2.n_name AS nation
      FROM part, supplier, lineitem, orders, customer, nation n1, nation n2, region
      WHERE p_partkey = l_partkey AND s_suppkey = l_suppkey AND l_orderkey = o_orderkey
        AND o_custkey = c_custkey AND c_nationkey = n1.n_nationkey
        AND n1.n_regionkey = r_regionkey AND r_name = 'AMERICA'
        AND s_nationkey = n2.n_nationkey
        AND o_orderdate BETWEEN '1995-01-01' AND '1996-12-31'
        AND p_type = 'ECONOMY ANODIZED STEEL') AS all_nations
GROUP BY o_year ORDER BY o_year""" % year("o_orderdate"),
        9: """SELECT nation, o_year, sum(amount) AS sum_profit
FROM (SELECT n_name AS nation, %s AS o_year,
        l_extendedprice * (1 - l_discount) - ps_supplycost * l_quantity AS amount
      FROM part, supplier, lineitem, partsupp, orders, nation
      WHERE s_suppkey = l_suppkey AND ps_suppkey = l_suppkey AND ps_partkey = l_partkey
        AND p_partkey = l_partkey AND o_orderkey = l_orderkey AND s_nationkey = n_nationkey
        AND p_name LIKE '%%green%%') AS profit
GROUP BY nation, o_year ORDER BY nation, o_year DESC""" % year("o_orderdate"),
        10: """SELECT c_custkey, c_name, sum(l_extendedprice * (1 - l_discount)) AS revenue,
  c_acctbal, n_name, c_address, c_phone, c_comment
FROM customer, orders, lineitem, nation
WHERE c_custkey = o_custkey AND l_orderkey = o_orderkey AND o_orderdate >= '1993-10-01'
  AND o_orderdate < '1994-01-01' AND l_returnflag = 'R' AND c_nationkey = n_nationkey
GROUP BY c_custkey, c_name, c_acctbal, c_phone, n_name, c_address, c_comment
ORDER BY revenue DESC LIMIT 20""",
        11: """SELECT ps_partkey, sum(ps_supplycost * ps_availqty) AS value
FROM partsupp, supplier, nation
WHERE ps_suppkey = s_suppkey AND s_nationkey = n_nationkey AND n_name = 'GERMANY'
GROUP BY ps_partkey
HAVING sum(ps_supplycost * ps_availqty) > (
  SELECT sum(ps_supplycost * ps_availqty) * %s FROM partsupp, supplier, nation
  WHERE ps_suppkey = s_suppkey AND s_nationkey = n_nationkey AND n_name = 'GERMANY')
ORDER BY value DESC""" % ("%.10f" % (0.0001 / sf)),
        12: """SELECT l_shipmode,
  sum(CASE WHEN o_orderpriority = '1-URGENT' OR o_orderpriority = '2-HIGH' THEN 1 ELSE 0 END)
    AS high_line_count,
  sum(CASE WHEN o_orderpriority <> '1-URGENT' AND o_orderpriority <> '2-HIGH' THEN 1 ELSE 0 END)
    AS low_line_count
FROM orders, lineitem
WHERE o_orderkey = l_orderkey AND l_shipmode IN ('MAIL', 'SHIP')
  AND l_commitdate < l_receiptdate AND l_shipdate < l_commitdate
  AND l_receiptdate >= '1994-01-01' AND l_receiptdate < '1995-01-01'
GROUP BY l_shipmode ORDER BY l_shipmode""",
        13: """SELECT c_count, count(*) AS custdist
FROM (SELECT c_custkey, count(o_orderkey) AS c_count
      FROM customer LEFT OUTER JOIN orders
        ON c_custkey = o_custkey AND o_comment NOT LIKE '%special%requests%'
      GROUP BY c_custkey) AS c_orders
GROUP BY c_count ORDER BY custdist DESC, c_count DESC""",
        14: """SELECT 100.00 * sum(CASE WHEN p_type LIKE 'PROMO%'
                          THEN l_extendedprice * (1 - l_discount) ELSE 0 END)
  / sum(l_extendedprice * (1 - l_discount)) AS promo_revenue
FROM lineitem, part
WHERE l_partkey = p_partkey AND l_shipdate >= '1995-09-01' AND l_shipdate < '1995-10-01'""",
        15: """SELECT s_suppkey, s_name, s_address, s_phone, total_revenue
FROM supplier, revenue0
WHERE s_suppkey = supplier_no AND total_revenue = (SELECT max(total_revenue) FROM revenue0)
ORDER BY s_suppkey""",
        16: """SELECT p_brand, p_type, p_size, count(DISTINCT ps_suppkey) AS supplier_cnt
FROM partsupp, part
WHERE p_partkey = ps_partkey AND p_brand <> 'Brand#45' AND p_type NOT LIKE 'MEDIUM POLISHED%'
  AND p_size IN (49, 14, 23, 45, 19, 3, 36, 9)
  AND ps_suppkey NOT IN (SELECT s_suppkey FROM supplier
                         WHERE s_comment LIKE '%Customer%Complaints%')
GROUP BY p_brand, p_type, p_size
ORDER BY supplier_cnt DESC, p_brand, p_type, p_size""",
        17: """SELECT sum(l_extendedprice) / 7.0 AS avg_yearly FROM lineitem, part
WHERE p_partkey = l_partkey AND p_brand = 'Brand#23' AND p_container = 'MED BOX'
  AND l_quantity < (SELECT 0.2 * avg(l_quantity) FROM lineitem WHERE l_partkey = p_partkey)""",
        18: """SELECT c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice, sum(l_quantity)
FROM customer, orders, lineitem
WHERE o_orderkey IN (SELECT l_orderkey FROM lineitem GROUP BY l_orderkey
                     HAVING sum(l_quantity) > 300)
  AND c_custkey = o_custkey AND o_orderkey = l_orderkey
GROUP BY c_name, c_custkey, o_orderkey, o_orderdate, o_totalprice
ORDER BY o_totalprice DESC, o_orderdate LIMIT 100""",
        19: """SELECT sum(l_extendedprice * (1 - l_discount)) AS revenue FROM lineitem, part
WHERE (p_partkey = l_partkey AND p_brand = 'Brand#12'
       AND p_container IN ('SM CASE', 'SM BOX', 'SM PACK', 'SM PKG')
       AND l_quantity >= 1 AND l_quantity <= 1 + 10 AND p_size BETWEEN 1 AND 5
       AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON')
   OR (p_partkey = l_partkey AND p_brand = 'Brand#23'
       AND p_container IN ('MED BAG', 'MED BOX', 'MED PKG', 'MED PACK')
       AND l_quantity >= 10 AND l_quantity <= 10 + 10 AND p_size BETWEEN 1 AND 10
       AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON')
   OR (p_partkey = l_partkey AND p_brand = 'Brand#34'
       AND p_container IN ('LG CASE', 'LG BOX', 'LG PACK', 'LG PKG')
       AND l_quantity >= 20 AND l_quantity <= 20 + 10 AND p_size BETWEEN 1 AND 15
       AND l_shipmode IN ('AIR', 'AIR REG') AND l_shipinstruct = 'DELIVER IN PERSON')""",
        20: """SELECT s_name, s_address FROM supplier, nation
WHERE s_suppkey IN (
    SELECT ps_suppkey FROM partsupp
    WHERE ps_partkey IN (SELECT p_partkey FROM part WHERE p_name LIKE 'forest%')
      AND ps_availqty > (SELECT 0.5 * sum(l_quantity) FROM lineitem
                         WHERE l_partkey = ps_partkey AND l_suppkey = ps_suppkey
                           AND l_shipdate >= '1994-01-01' AND l_shipdate < '1995-01-01'))
  AND s_nationkey = n_nationkey AND n_name = 'CANADA'
ORDER BY s_name""",
        21: """SELECT s_name, count(*) AS numwait
FROM supplier, lineitem l1, orders, nation
WHERE s_suppkey = l1.l_suppkey AND o_orderkey = l1.l_orderkey AND o_orderstatus = 'F'
  AND l1.l_receiptdate > l1.l_commitdate
  AND EXISTS (SELECT * FROM lineitem l2 WHERE l2.l_orderkey = l1.l_orderkey
              AND l2.l_suppkey <> l1.l_suppkey)
  AND NOT EXISTS (SELECT * FROM lineitem l3 WHERE l3.l_orderkey = l1.l_orderkey
                  AND l3.l_suppkey <> l1.l_suppkey AND l3.l_receiptdate > l3.l_commitdate)
  AND s_nationkey = n_nationkey AND n_name = 'SAUDI ARABIA'
GROUP BY s_name ORDER BY numwait DESC, s_name LIMIT 100""",
        22: """SELECT cntrycode, count(*) AS numcust, sum(c_acctbal) AS totacctbal
FROM (SELECT substr(c_phone, 1, 2) AS cntrycode, c_acctbal FROM customer
      WHERE substr(c_phone, 1, 2) IN ('13', '31', '23', '29', '30', '18', '17')
        AND c_acctbal > (SELECT avg(c_acctbal) FROM customer WHERE c_acctbal > 0.00
                         AND substr(c_phone, 1, 2) IN ('13', '31', '23', '29', '30', '18', '17'))
        AND NOT EXISTS (SELECT * FROM orders WHERE o_custkey = c_custkey)) AS custsale
GROUP BY cntrycode ORDER BY cntrycode""",
    }


def normalize(rows):
    """Rows in a form comparable across systems: text without trailing
    blanks, numbers as floats (decimal strings included), dates as ISO text."""
    out = []
    for row in rows:
        r = []
        for v in row:
            if isinstance(v, (datetime.date, datetime.datetime)):
                v = v.isoformat()[:10]
            elif isinstance(v, bytes):
                v = v.decode()
            if isinstance(v, str):
                v = v.rstrip()
                try:
                    v = float(v)
                except ValueError:
                    pass
            elif v is not None and not isinstance(v, str):
                v = float(v)
            r.append(v)
        out.append(r)
    return out


def same_answer(a, b):
    """Whether two normalized answers agree (numbers to a relative 1e-6:
    SQLite sums in floating point)."""
    if len(a) != len(b):
        return False

    def key(row):
        return [("%.5g" % v) if isinstance(v, float) else str(v) for v in row]

    for ra, rb in zip(sorted(a, key=key), sorted(b, key=key)):
        if len(ra) != len(rb):
            return False
        for x, y in zip(ra, rb):
            if isinstance(x, float) and isinstance(y, float):
                if abs(x - y) > 1e-6 * max(abs(x), abs(y), 1.0):
                    return False
            elif x != y:
                return False
    return True
