-- The settings whose SET does more than store text: DateStyle, the
-- transaction isolation level, client_encoding, session_authorization
-- and role.
SHOW DateStyle;
SET DateStyle = 'German';
SHOW DateStyle;
SELECT date '2005-03-04';
SET DateStyle = 'German, YMD';
SHOW DateStyle;
SET DateStyle = 'SQL, DMY';
SHOW DateStyle;
SET DateStyle = 'DEFAULT, SQL';
SHOW DateStyle;
SET DateStyle = 'euro';
SHOW DateStyle;
SET DateStyle = 'NonEuropean, zequantoXYZ';
SHOW DateStyle;
SET DateStyle = 'ISO, SQL';
SET DateStyle = 'YMD, DMY';
SET DateStyle = 'nonsense';
SET DateStyle = 'ISO,,MDY';
SHOW DateStyle;
RESET DateStyle;
SHOW DateStyle;
-- Isolation level: only before the first query of a transaction, and
-- back to the default after it.
SHOW transaction_isolation;
BEGIN;
SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;
SHOW transaction_isolation;
COMMIT;
SHOW transaction_isolation;
BEGIN;
SELECT 1;
SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;
ROLLBACK;
BEGIN;
SAVEPOINT s;
SET TRANSACTION ISOLATION LEVEL SERIALIZABLE;
ROLLBACK;
-- client_encoding goes through the conversion machinery.
SET client_encoding = 'LATIN1';
SHOW client_encoding;
SET client_encoding = 'no_such_encoding';
RESET client_encoding;
SHOW client_encoding;
-- Roles: SET ROLE needs membership; SET SESSION AUTHORIZATION ends a SET
-- ROLE; names are cut to 63 bytes, so a coded value from a user is just
-- an unknown name.
CREATE ROLE sv_member;
CREATE ROLE sv_other LOGIN;
CREATE ROLE sv_group;
GRANT sv_group TO sv_member;
SHOW role;
SET ROLE sv_group;
SHOW role;
SELECT current_user, session_user = current_user AS same;
SET SESSION AUTHORIZATION sv_member;
SHOW role;
SHOW session_authorization;
SELECT current_user;
SET ROLE sv_group;
SELECT current_user;
SET ROLE sv_other;
SET ROLE nosuch;
SET ROLE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxT10,zequanto';
SET SESSION AUTHORIZATION 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxT10,zequanto';
SHOW is_superuser;
SELECT current_user;
RESET ROLE;
SHOW role;
RESET SESSION AUTHORIZATION;
SHOW session_authorization;
-- A failed transaction puts the role back as it was before it.
BEGIN;
SET ROLE sv_group;
SELECT current_user;
SELECT 1/0;
ROLLBACK;
SELECT current_user;
SHOW role;
DROP ROLE sv_member;
DROP ROLE sv_other;
DROP ROLE sv_group;
