"""Whole-program tests of the role commands: what CREATE/ALTER/DROP ROLE
and GRANT/REVOKE of roles leave behind is seen by the supervisor's
authentication (which reads the flat roles file rewritten at commit), and
their errors and notices reach the client."""
import hashlib
import time

from commandtest import CommandTest
from hubtest import main
import zqserver
import zqwire


def md5_form(password, role):
    return "md5" + hashlib.md5((password + role).encode()).hexdigest()


class RoleTest(CommandTest):
    # The superuser u may come in without a password, everybody else
    # needs one.
    HBA = "local all u trust\nlocal all all md5\n"

    # The supervisor rereads the flat roles file when a commit signals it
    # changed, a moment after the commit: password checks poll until they
    # see the change.
    def login(self, user, password=None):
        deadline = zqserver.wait_deadline()
        while True:
            try:
                return self.srv.unix().login(user, "template1", password=password)
            except zqwire.WireError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def refused(self, user, password, message, sqlstate="28000"):
        """Polls until logging in fails with FATAL sqlstate and message."""
        deadline = zqserver.wait_deadline()
        while True:
            try:
                self.srv.unix().login(user, "template1", password=password)
                fields = {}
            except zqwire.WireError as e:
                fields = e.args[0]
            if (fields.get("S"), fields.get("C"), fields.get("M")) == ("FATAL", sqlstate, message):
                return
            if time.monotonic() > deadline:
                self.fail("login of %s: %r" % (user, fields))
            time.sleep(0.05)


class LoginFlag(CommandTest):
    def test_only_users_may_log_in(self):
        for sql, role, can_login in [
            ("CREATE USER r_user", "r_user", True),
            ("CREATE ROLE r_role", "r_role", False),
            ("CREATE GROUP r_group", "r_group", False),
            ("CREATE ROLE r_login LOGIN", "r_login", True),
            ("CREATE USER r_nologin NOLOGIN", "r_nologin", False),
        ]:
            with self.subTest(sql):
                self.ok(sql)
                if can_login:
                    self.srv.unix().login(role, "template1")
                else:
                    with self.assertRaises(zqwire.WireError) as caught:
                        self.srv.unix().login(role, "template1")
                    self.assertError(caught.exception.args[0], "28000",
                                     'role "%s" is not permitted to log in' % role, "FATAL")


class Creation(RoleTest):
    def test_passwords_are_stored_hashed(self):
        """Every way of giving a password stores the salted hash, so md5
        authentication (which needs the hash) succeeds; a text already in
        the hashed form is stored as it is."""
        notice = ("NOTICE", "00000", "password will be stored hashed", None)
        for setting, sql, password, notices in [
            ("on", "CREATE USER p1 PASSWORD 'pw1'", "pw1", []),
            ("on", "CREATE USER p2 ENCRYPTED PASSWORD 'pw2'", "pw2", []),
            ("on", "CREATE USER p3 UNENCRYPTED PASSWORD 'pw3'", "pw3", [notice]),
            ("off", "CREATE USER p4 PASSWORD 'pw4'", "pw4", [notice]),
            ("off", "CREATE USER p5 UNENCRYPTED PASSWORD '%s'" % md5_form("pw5", "p5"),
             "pw5", []),
            ("on", "CREATE USER p6", None, []),
        ]:
            with self.subTest(sql):
                self.ok("SET password_encryption = %s" % setting)
                self.assertEqual(self.ok(sql), notices)
                role = sql.split()[2]
                failed = 'password authentication failed for user "%s"' % role
                if password is None:
                    self.refused(role, "", failed)
                else:
                    self.login(role, password)
                    self.refused(role, password + "x", failed)

    def test_errors(self):
        self.ok("CREATE ROLE dup")
        cases = [
            ("CREATE ROLE dup", "42710", 'role "dup" already exists'),
            ("CREATE ROLE public", "42939", 'role name "public" is reserved'),
            ("CREATE ROLE none", "42939", 'role name "none" is reserved'),
            ("CREATE ROLE x LOGIN NOLOGIN", "42601", "conflicting or redundant options"),
            ("CREATE ROLE x PASSWORD 'a' ENCRYPTED PASSWORD 'b'", "42601",
             "conflicting or redundant options"),
            ("CREATE ROLE x IN ROLE nosuch", "42704", 'role "nosuch" does not exist'),
            ("CREATE ROLE x ROLE nosuch", "42704", 'role "nosuch" does not exist'),
            ("ALTER ROLE nosuch LOGIN", "42704", 'role "nosuch" does not exist'),
            ("ALTER ROLE u RENAME TO v", "0A000", "session user may not be renamed"),
            ("ALTER ROLE dup RENAME TO u", "42710", 'role "u" already exists'),
            ("DROP ROLE u", "55006", "current user cannot be dropped"),
            ("DROP ROLE nosuch", "42704", 'role "nosuch" does not exist'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql):
                self.fails(sql, sqlstate, message)
        # The failed statements left nothing behind.
        self.fails("ALTER ROLE x LOGIN", "42704", 'role "x" does not exist')

    def test_sysid_is_ignored_with_a_notice(self):
        self.assertEqual(self.ok("CREATE USER s SYSID 42 PASSWORD 's'"),
                         [("NOTICE", "00000", "SYSID can no longer be specified", None)])
        self.login("s", "s")


class Alteration(RoleTest):
    def test_rename_clears_the_hashed_password(self):
        self.ok("CREATE USER oldname PASSWORD 'pw'")
        self.assertEqual(self.ok("ALTER ROLE oldname RENAME TO renamed"),
                         [("NOTICE", "00000", "MD5 password cleared because of role rename",
                           None)])
        self.refused("renamed", "pw", 'password authentication failed for user "renamed"')
        self.refused("oldname", "pw", 'password authentication failed for user "oldname"')
        # A role without a password is renamed without the notice.
        self.assertEqual(self.ok("ALTER ROLE renamed RENAME TO again"), [])
        self.ok("ALTER ROLE again PASSWORD 'new'")
        self.login("again", "new")

    def test_without_createrole_only_ones_own_password(self):
        self.ok("CREATE USER plain PASSWORD 'pw'")
        self.ok("CREATE USER other PASSWORD 'pw'")
        me = self.login("plain", "pw")
        for sql in ["ALTER ROLE plain PASSWORD 'pw' CREATEROLE",
                    "ALTER ROLE plain CONNECTION LIMIT 3",
                    "ALTER ROLE plain VALID UNTIL 'infinity'",
                    "ALTER ROLE other PASSWORD 'mine'",
                    "ALTER ROLE u PASSWORD 'mine'"]:
            with self.subTest(sql):
                message = ("must be superuser to alter superusers" if " u " in sql
                           else "permission denied")
                self.fails(sql, "42501", message, session=me)
        self.fails("CREATE ROLE x", "42501", "permission denied to create role", session=me)
        self.fails("DROP ROLE other", "42501", "permission denied to drop role", session=me)
        self.fails("ALTER ROLE other RENAME TO x", "42501", "permission denied to rename role",
                   session=me)
        self.ok("ALTER ROLE plain PASSWORD 'changed'", session=me)
        self.login("plain", "changed")
        self.login("other", "pw")

    def test_createrole_may_not_touch_superusers(self):
        self.ok("CREATE USER boss SUPERUSER PASSWORD 'pw'")
        self.ok("CREATE USER admin CREATEROLE PASSWORD 'pw'")
        me = self.login("admin", "pw")
        cases = [
            ("CREATE ROLE x SUPERUSER", "must be superuser to create superusers"),
            ("ALTER ROLE boss PASSWORD 'x'", "must be superuser to alter superusers"),
            ("ALTER ROLE admin SUPERUSER", "must be superuser to alter superusers"),
            ("ALTER ROLE boss RENAME TO x", "must be superuser to rename superusers"),
            ("DROP ROLE boss", "must be superuser to drop superusers"),
            ("GRANT boss TO admin", "must be superuser to alter superusers"),
        ]
        for sql, message in cases:
            with self.subTest(sql):
                self.fails(sql, "42501", message, session=me)
        self.ok("CREATE USER made PASSWORD 'm'", session=me)
        self.login("made", "m")

    def test_connection_limit_and_login_flag_take_effect(self):
        self.ok("CREATE USER lim PASSWORD 'pw'")
        self.ok("ALTER ROLE lim CONNECTION LIMIT 0")
        self.refused("lim", "pw", 'too many connections for role "lim"', "53300")
        self.ok("ALTER ROLE lim CONNECTION LIMIT -1 NOLOGIN")
        # The flat file lists login roles only: authentication fails first.
        self.refused("lim", "pw", 'password authentication failed for user "lim"')

    def test_role_settings_apply_at_login(self):
        self.ok("CREATE USER st PASSWORD 'pw'")
        self.ok("ALTER ROLE st SET work_mem = 2000")
        self.ok("ALTER ROLE st SET maintenance_work_mem = 3000")
        self.assertEqual(self.login("st", "pw").query("SHOW work_mem")[1], [["2000"]])
        self.ok("ALTER ROLE st RESET work_mem")
        session = self.login("st", "pw")
        self.assertEqual(session.query("SHOW work_mem")[1], [["1024"]])
        self.assertEqual(session.query("SHOW maintenance_work_mem")[1], [["3000"]])
        self.ok("ALTER ROLE st RESET ALL")
        self.assertEqual(self.login("st", "pw").query("SHOW maintenance_work_mem")[1],
                         [["16384"]])
        self.fails("ALTER ROLE st SET work_mem = 'lots'", "22023",
                   'parameter "work_mem" requires an integer value')


class Membership(RoleTest):
    def test_loops_are_refused(self):
        self.ok("CREATE ROLE a")
        self.ok("CREATE ROLE b IN ROLE a")
        self.ok("CREATE ROLE c")
        self.ok("GRANT b TO c")
        for sql, message in [
            ("GRANT b TO a", 'role "b" is a member of role "a"'),
            ("GRANT c TO a", 'role "c" is a member of role "a"'),
            ("GRANT a TO a", 'role "a" is a member of role "a"'),
        ]:
            with self.subTest(sql):
                self.fails(sql, "0LP01", message)

    def test_grant_and_revoke_notices(self):
        self.ok("CREATE ROLE g")
        self.ok("CREATE ROLE m")
        self.assertEqual(self.ok("GRANT g TO m"), [])
        self.assertEqual(self.ok("GRANT g TO m"),
                         [("NOTICE", "00000", 'role "m" is already a member of role "g"', None)])
        # Adding the admin option upgrades the row without a notice.
        self.assertEqual(self.ok("GRANT g TO m WITH ADMIN OPTION"), [])
        self.assertEqual(self.ok("REVOKE g FROM m"), [])
        self.assertEqual(self.ok("REVOKE g FROM m"),
                         [("WARNING", "01000", 'role "m" is not a member of role "g"', None)])
        self.fails("GRANT g TO nosuch", "42704", 'role "nosuch" does not exist')
        self.fails("GRANT nosuch TO m", "42704", 'role "nosuch" does not exist')

    def test_admin_option_lets_a_member_grant(self):
        self.ok("CREATE ROLE team")
        self.ok("CREATE USER lead PASSWORD 'pw'")
        self.ok("CREATE USER dev PASSWORD 'pw'")
        self.ok("CREATE ROLE outsider")
        me = self.login("lead", "pw")
        self.fails("GRANT team TO dev", "42501", 'must have admin option on role "team"',
                   session=me)
        self.ok("GRANT team TO lead WITH ADMIN OPTION")
        self.ok("GRANT team TO dev", session=me)
        self.fails("GRANT team TO outsider GRANTED BY u", "42501",
                   "must be superuser to set grantor", session=me)
        self.ok("REVOKE team FROM dev", session=me)
        # REVOKE ADMIN OPTION FOR keeps the membership.
        self.ok("REVOKE ADMIN OPTION FOR team FROM lead")
        self.fails("GRANT team TO dev", "42501", 'must have admin option on role "team"',
                   session=me)
        self.assertEqual(self.ok("GRANT team TO lead"),
                         [("NOTICE", "00000", 'role "lead" is already a member of role "team"',
                           None)])

    def test_group_members_through_alter_group(self):
        self.ok("CREATE GROUP grp")
        self.ok("CREATE USER one PASSWORD 'pw'")
        self.ok("ALTER GROUP grp ADD USER one")
        self.assertEqual(self.ok("ALTER GROUP grp ADD USER one"),
                         [("NOTICE", "00000", 'role "one" is already a member of role "grp"',
                           None)])
        self.ok("ALTER GROUP grp DROP USER one")
        self.assertEqual(self.ok("ALTER GROUP grp DROP USER one"),
                         [("WARNING", "01000", 'role "one" is not a member of role "grp"',
                           None)])

    def test_drop_role_with_its_member(self):
        """Dropping a role and its member in one statement works: the
        memberships go with the first."""
        self.ok("CREATE ROLE parent")
        self.ok("CREATE USER child IN ROLE parent PASSWORD 'pw'")
        self.ok("DROP ROLE parent, child")
        self.refused("child", "pw", 'password authentication failed for user "child"')
        self.ok("CREATE ROLE parent")
        self.ok("CREATE ROLE child ROLE parent")
        # ROLE parent made parent a member of child.
        self.fails("GRANT parent TO child", "0LP01", 'role "parent" is a member of role "child"')
        self.ok("DROP ROLE child")
        self.ok("GRANT parent TO u")


if __name__ == "__main__":
    main()
