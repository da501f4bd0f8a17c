-- COPY in text, CSV and binary: escapes, NULLs, quoting, errors with
-- their line context, options and privileges.
CREATE TABLE t (v text);
COPY t (v) FROM STDIN;
\101
\x41
\N
\\N
\.
SELECT v, v IS NULL AS isnull, length(v) FROM t;
-- Escapes written by COPY TO: tab, newline, backslash, the delimiter.
CREATE TABLE w (a int, b text);
INSERT INTO w VALUES (1, 'tab\there');
INSERT INTO w VALUES (2, 'line\nbreak');
INSERT INTO w VALUES (3, 'back\\slash');
INSERT INTO w VALUES (4, NULL);
INSERT INTO w VALUES (5, '');
INSERT INTO w VALUES (6, 'x''e"y');
COPY w TO STDOUT;
COPY w TO STDOUT WITH DELIMITER 'e' NULL 'NUL';
COPY w TO STDOUT CSV;
COPY w TO STDOUT CSV HEADER FORCE QUOTE b;
COPY w (b) TO STDOUT CSV NULL 'x' QUOTE '''' ESCAPE '\\';
-- A lone \. in a one-column CSV copy is quoted; with two columns it is not.
CREATE TABLE dot (a text, b text);
INSERT INTO dot VALUES ('\\.', '\\.');
COPY dot (a) TO STDOUT CSV;
COPY dot TO STDOUT CSV;
-- Errors: too many fields, too few, a bad value, zero bytes, an open quote;
-- the table keeps none of the rows of a failed COPY.
CREATE TABLE e (a int, b text);
COPY e FROM STDIN;
1	one
2	two
3	three	extra
\.
COPY e FROM STDIN;
1
\.
COPY e FROM STDIN;
x	one
\.
COPY e FROM STDIN;
1	a\000b
\.
COPY e FROM STDIN;
1	a\x0
\.
COPY e FROM STDIN CSV;
1,"open
\.
SELECT count(*) FROM e;
-- CSV input: a header, a quoted empty string, an unquoted NULL, doubled
-- quotes, a quoted line break, \. as data after other bytes, FORCE NOT NULL.
COPY e FROM STDIN CSV HEADER;
1,2
1,""
2,
3,"say ""hi"""
4,"two
lines"
5,a\.
\.
COPY e FROM STDIN WITH CSV FORCE NOT NULL b;
6,
\.
SELECT a, b, b IS NULL AS isnull FROM e ORDER BY a;
-- Column lists, defaults and constraints.
CREATE TABLE d (a int NOT NULL, b text DEFAULT 'dflt', c int CHECK (c > 0));
COPY d (a, c) FROM STDIN;
1	5
\.
COPY d (c) FROM STDIN;
7
\.
COPY d (a, c) FROM STDIN;
2	-1
\.
SELECT * FROM d;
-- A refused COPY FROM STDIN is followed by its data (here none) and the
-- end marker, which zqsh passes over.
COPY d (a, nosuch) FROM STDIN;
\.
COPY d (a, a) FROM STDIN;
\.
-- Option checks.
COPY w TO STDOUT BINARY DELIMITER ',';
COPY w TO STDOUT BINARY CSV;
COPY w TO STDOUT BINARY NULL 'x';
COPY w TO STDOUT CSV CSV;
COPY w TO STDOUT DELIMITER 'ab';
COPY w TO STDOUT HEADER;
COPY w TO STDOUT QUOTE '"';
COPY w TO STDOUT CSV QUOTE 'ab';
COPY w TO STDOUT ESCAPE 'x';
COPY w TO STDOUT CSV ESCAPE '';
COPY w TO STDOUT FORCE QUOTE a;
COPY w FROM STDIN CSV FORCE QUOTE a;
\.
COPY w FROM STDIN FORCE NOT NULL a;
\.
COPY w TO STDOUT CSV FORCE NOT NULL a;
COPY w TO STDOUT NULL 'a\tb';
COPY w TO STDOUT CSV NULL '"';
COPY w (a) TO STDOUT CSV FORCE QUOTE b;
COPY w TO STDOUT WITH OIDS;
-- Only tables.
CREATE VIEW v AS SELECT * FROM w;
COPY v TO STDOUT;
COPY v FROM STDIN;
\.
-- Files are for superusers; relative paths are refused for writing.
COPY w TO 'relative.txt';
COPY w FROM '/nonexistent/dir/x';
CREATE USER copyuser;
GRANT SELECT, INSERT ON w TO copyuser;
\c - copyuser
COPY w TO '/nonexistent/dir/x';
COPY w TO STDOUT CSV;
COPY dot TO STDOUT;
\c - zequanto
REVOKE ALL ON w FROM copyuser;
DROP USER copyuser;
-- Round trips through zqsh's \copy in text and CSV.
INSERT INTO w VALUES (7, '\\.');
INSERT INTO w VALUES (8, 'a,b"c');
-- A carriage return inside a CSV field is data, not a line end: the end
-- marker zqsh adds keeps the file's own line ends.
INSERT INTO w VALUES (9, E'cr\rinside');
CREATE TABLE w2 (a int, b text);
\copy w to 'w.txt'
\copy w2 from 'w.txt'
\copy w to 'w.csv' csv
\copy w2 from 'w.csv' csv
SELECT a, count(*) FROM w2 JOIN w USING (a)
 WHERE coalesce(w2.b, 'NULL') = coalesce(w.b, 'NULL') AND (w2.b IS NULL) = (w.b IS NULL)
 GROUP BY a ORDER BY a;
