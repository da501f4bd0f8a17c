-- An OR whose arms compare one expression (what IN over a list of values
-- becomes) evaluates that expression once per row and hands it to every
-- arm.  The answers must be those of evaluating it in each arm: true,
-- false and null as OR defines them, inside CASE, with different left
-- operands, and never for a volatile expression, which each arm must
-- evaluate anew.

CREATE TABLE phones (id int, phone text);
INSERT INTO phones VALUES (1, '13-555');
INSERT INTO phones VALUES (2, '31-555');
INSERT INTO phones VALUES (3, '99-555');
INSERT INTO phones VALUES (4, NULL);
INSERT INTO phones VALUES (5, '1');

SELECT id, substr(phone, 1, 2) IN ('13', '31', '23') AS listed,
       (substr(phone, 1, 2) = '13' OR substr(phone, 1, 2) = '31') AS two_arms,
       (substr(phone, 1, 2) = '13' OR substr(phone, 1, 2) = NULL) AS null_arm,
       (substr(phone, 1, 2) = '13' OR substr(phone, 2, 1) = '1') AS other_left
  FROM phones ORDER BY id;
SELECT id FROM phones WHERE substr(phone, 1, 2) IN ('13', '31', '23', '29') ORDER BY id;
SELECT count(*) FROM phones WHERE NOT (substr(phone, 1, 2) IN ('13', '31'));

-- Inside CASE: the shared value does not replace the CASE's own test value.
SELECT id,
       CASE substr(phone, 1, 1)
           WHEN '1' THEN (substr(phone, 2, 1) = '3' OR substr(phone, 2, 1) = '9')
           WHEN '3' THEN (substr(phone, 2, 1) = '3' OR substr(phone, 2, 1) = '1')
           ELSE NULL END AS by_case,
       CASE (substr(phone, 1, 2) = '13' OR substr(phone, 1, 2) = '99')
           WHEN true THEN 'in' WHEN false THEN 'out' ELSE 'unknown' END AS tested
  FROM phones ORDER BY id;

-- A volatile left operand is evaluated by each arm that runs.
CREATE SEQUENCE calls;
SELECT nextval('calls') = 10 OR nextval('calls') = 20 OR nextval('calls') = 30 AS any_hit;
SELECT currval('calls');
