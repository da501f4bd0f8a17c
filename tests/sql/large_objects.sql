-- Large objects through their SQL functions: pages and holes, reads,
-- seeks and their limits, descriptors and transactions, server-side files.
\set VERBOSITY verbose
-- Ten bytes at offset 5000 of a new object: page 0 stays empty, page 1 is
-- a hole, page 2 holds 904 zeros and the ten bytes.
BEGIN;
SELECT lo_create(4001);
SELECT lo_open(4001, 131072);
SELECT lo_lseek(0, 5000, 0);
SELECT lowrite(0, 'abcdefghij');
SELECT lo_tell(0);
SELECT lopageno, octet_length(lodata),
       substring(lodata from 1 for 904) = decode(repeat('00', 904), 'hex') AS zeros,
       substring(lodata from 905) AS data
  FROM zq_largeobject WHERE loid = 4001 ORDER BY 1;
-- Reading it whole: the hole and the short page read as zeros.
SELECT lo_lseek(0, 0, 0);
SELECT octet_length(x), substring(x from 1 for 5000) = decode(repeat('00', 5000), 'hex') AS zeros,
       substring(x from 5001) AS data
  FROM (SELECT loread(0, 5010) AS x) s;
-- The end is 5010; nothing is read there, nor past it.
SELECT lo_lseek(0, 0, 2);
SELECT octet_length(loread(0, 10));
SELECT lo_lseek(0, 100, 2), octet_length(loread(0, 10));
-- Ten bytes into the hole at page 1 make a short page; the zeros after it
-- up to page 2 still read back.
SELECT lo_lseek(0, 2048, 0), lowrite(0, '0123456789');
SELECT lopageno, octet_length(lodata) FROM zq_largeobject WHERE loid = 4001 ORDER BY 1;
SELECT lo_lseek(0, 2040, 0);
SELECT encode(loread(0, 20), 'escape');
SELECT lo_lseek(0, 4090, 0);
SELECT encode(loread(0, 20), 'escape');
-- 3000 bytes at offset 0 fill a page and 952 bytes of the next; ten
-- bytes rewritten inside the full page leave it 2048 bytes long.
SELECT lo_create(4002);
SELECT lo_open(4002, 131072);
SELECT lowrite(1, decode(repeat('41', 3000), 'hex'));
SELECT lopageno, octet_length(lodata) FROM zq_largeobject WHERE loid = 4002 ORDER BY 1;
SELECT lo_lseek(1, 100, 0), lowrite(1, '0123456789'), lo_tell(1);
SELECT lopageno, octet_length(lodata), encode(substring(lodata from 99 for 14), 'escape')
  FROM zq_largeobject WHERE loid = 4002 ORDER BY 1;
-- A write across the page boundary.
SELECT lo_lseek(1, 2044, 0), lowrite(1, 'wxyz1234');
SELECT lo_lseek(1, 2040, 0), encode(loread(1, 16), 'escape');
COMMIT;
-- Seeks: from the start, the current offset and the end, and the errors.
BEGIN;
\set ON_ERROR_ROLLBACK on
SELECT lo_open(4001, 262144);
SELECT lo_lseek(0, 10, 0), lo_lseek(0, 5, 1), lo_lseek(0, -15, 1), lo_lseek(0, -10, 2);
SELECT lo_lseek(0, -1, 0);
SELECT lo_lseek(0, -5001, 1);
SELECT lo_lseek(0, -5011, 2);
SELECT lo_lseek(0, 0, 3);
-- No offset beyond 2147483647; a write there cannot grow the object and
-- leaves it as it was.
SELECT lo_lseek(0, 2147483647, 0);
SELECT lo_lseek(0, 1, 1);
SELECT lo_lseek(0, 2147483647, 2);
SELECT lo_open(4001, 131072);
SELECT lo_lseek(1, 2147483647, 0);
SELECT lowrite(1, 'x');
SELECT lo_lseek(1, 2147483640, 0), lowrite(1, '12345678');
SELECT lo_lseek(1, 2147483646, 0), lowrite(1, 'y');
SELECT lo_lseek(1, 0, 2);
\unset ON_ERROR_ROLLBACK
ROLLBACK;
-- Descriptors: the lowest free number is reused; the table grows past 64.
BEGIN;
SELECT lo_open(4001, 262144), lo_open(4002, 262144);
SELECT lo_close(0);
SELECT lo_open(4002, 262144);
SELECT count(lo_open(4001, 262144)) FROM generate_series(1, 62);
SELECT lo_open(4001, 262144);
SELECT min(lo_tell(g)), max(lo_tell(g)) FROM generate_series(0, 64) g;
SELECT lo_lseek(64, 5000, 0), encode(loread(64, 10), 'escape');
SELECT octet_length(loread(64, -5)), lo_tell(64);
-- A read may be asked for more than a value can hold: it returns what is there.
SELECT lo_lseek(64, 0, 0), octet_length(loread(64, 2147483647));
SELECT lo_close(64);
SELECT lo_tell(64);
ROLLBACK;
-- Descriptors and transactions: one opened in a savepoint that is rolled
-- back is gone, one in a released savepoint stays; none outlives the
-- transaction.
BEGIN;
SAVEPOINT a;
SELECT lo_open(4001, 262144);
ROLLBACK TO a;
SELECT lo_tell(0);
ROLLBACK TO a;
SAVEPOINT b;
SELECT lo_open(4001, 262144);
RELEASE b;
SELECT lo_lseek(0, 7, 0);
COMMIT;
SELECT lo_tell(0);
-- Writing needs a descriptor opened for writing; opening needs the object.
BEGIN;
SELECT lo_open(4001, 262144);
SELECT lowrite(0, 'x');
ROLLBACK;
SELECT lo_open(123, 262144);
SELECT lo_open(4001, 0);
-- An object made in a transaction that rolls back is gone; lo_create of an
-- existing object fails; lo_creat and lo_create(0) choose a new OID.
BEGIN;
SELECT lo_create(4003);
ROLLBACK;
SELECT lo_open(4003, 262144);
SELECT lo_create(4001);
CREATE TEMP TABLE made AS SELECT lo_creat(-1) AS a, lo_create(0) AS b;
SELECT a > 0 AND b > 0 AND a <> b AS distinct_oids,
       (SELECT count(*) FROM zq_largeobject WHERE loid IN (a, b)) AS pages
  FROM made;
SELECT lo_unlink(a), lo_unlink(b) FROM made;
-- lo_unlink closes this session's descriptors of the object and takes
-- its comment along.
COMMENT ON LARGE OBJECT 4002 IS 'the second';
SELECT obj_description(4002, 'zq_largeobject');
BEGIN;
\set ON_ERROR_ROLLBACK on
SELECT lo_open(4002, 262144), lo_open(4001, 262144);
SELECT lo_unlink(4002);
SELECT lo_tell(1);
SELECT lo_tell(0);
\unset ON_ERROR_ROLLBACK
COMMIT;
SELECT count(*) FROM zq_description WHERE objoid = 4002;
SELECT lo_unlink(4002);
-- Server-side files: superusers only.
CREATE ROLE lo_plain_user;
SET SESSION AUTHORIZATION lo_plain_user;
SELECT lo_import('/etc/hostname');
SELECT lo_export(4001, 'lo_plain_user.bin');
RESET SESSION AUTHORIZATION;
DROP ROLE lo_plain_user;
-- A 1 MB object exported and imported again keeps its bytes; the file
-- gets mode 0644.
BEGIN;
SELECT lo_create(4010);
SELECT lo_open(4010, 131072);
SELECT lowrite(0, decode('000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff', 'hex'));
SELECT lowrite(0, decode(repeat(md5('lo'), 32760), 'escape'));
SELECT lo_lseek(0, 0, 2);
COMMIT;
SELECT lo_export(4010, 'lo_test_export.bin');
\! stat -c '%a %s' data/lo_test_export.bin
CREATE TEMP TABLE imported AS SELECT lo_import('lo_test_export.bin') AS id;
BEGIN;
SELECT md5(loread(lo_open(4010, 262144), 2000000)) = md5(loread(lo_open(id, 262144), 2000000)) AS same
  FROM imported;
COMMIT;
SELECT lo_unlink(id) FROM imported;
-- A file name is taken whole, however long.
CREATE TEMP TABLE long_name AS SELECT lo_import(repeat('./', 600) || 'lo_test_export.bin') AS id;
BEGIN;
SELECT md5(loread(lo_open(4010, 262144), 2000000)) = md5(loread(lo_open(id, 262144), 2000000)) AS same
  FROM long_name;
COMMIT;
SELECT lo_unlink(id) FROM long_name;
-- A missing object creates no file; a missing file, a directory and a
-- name beyond the system's limit fail with the system's reason.
SELECT lo_export(4999, 'lo_missing.bin');
\! test -e data/lo_missing.bin && echo exists || echo absent
SELECT lo_import('lo_no_such_file');
SELECT lo_export(4010, 'base');
SELECT lo_import(repeat('x', 256));
\! rm -f data/lo_test_export.bin
SELECT lo_unlink(4001), lo_unlink(4010);
SELECT count(*) FROM zq_largeobject;
