-- LISTEN registrations in zq_listener; UNLISTEN of one name, of a name
-- not listened to, and of every name; NOTIFY without listeners.
LISTEN foo;
LISTEN foo;
LISTEN "Mixed Case";
SELECT relname, notification FROM zq_listener ORDER BY relname;
UNLISTEN foo;
UNLISTEN nosuch;
SELECT relname FROM zq_listener;
LISTEN bar;
UNLISTEN *;
SELECT count(*) FROM zq_listener;
BEGIN;
LISTEN inblock;
ROLLBACK;
SELECT count(*) FROM zq_listener;
NOTIFY nobody_listens;
