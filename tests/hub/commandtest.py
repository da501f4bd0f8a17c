"""Shared set-up of the tests of SQL commands run on a real server: a
superuser session `su` on template1, and helpers that run one statement
and return or check its error and its notices."""
from hubtest import HubTest


class CommandTest(HubTest):
    HBA = "local all all trust\n"

    def setUp(self):
        self.srv = self.new_server(hba=self.HBA)
        self.srv.start()
        self.su = self.srv.unix().login("u", "template1")

    def answer(self, session, sql):
        """(error fields or None, [(severity, sqlstate, message, hint)] of
        the notices) of one simple query."""
        session.send_query(sql)
        notices, error = [], None
        while True:
            msg = session.conn.read_message()
            if msg.type == "N":
                f = msg.fields()
                notices.append((f.get("S"), f.get("C"), f.get("M"), f.get("H")))
            elif msg.type == "E":
                error = msg.fields()
            elif msg.type == "Z":
                return error, notices

    def ok(self, sql, session=None):
        """Runs sql, which must succeed; its notices."""
        error, notices = self.answer(session or self.su, sql)
        self.assertIsNone(error, sql)
        return notices

    def fails(self, sql, sqlstate, message, session=None):
        error, _ = self.answer(session or self.su, sql)
        self.assertIsNotNone(error, sql)
        self.assertError(error, sqlstate, message, "ERROR")
