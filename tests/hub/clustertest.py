"""Shared set-up of whole-program tests on a cluster made by setupbase: a
server started so that nothing flushes the WAL behind the test's back (no
timed checkpoint, a background writer that writes no pages), a superuser
session `su` on the database "zequanto", and the first value of a query."""
from hubtest import HubTest

# No checkpoint and no write of the background writer may flush the WAL
# behind the tests' backs.
QUIET = ("-c", "checkpoint_timeout=3600", "-c", "bgwriter_lru_percent=0",
         "-c", "bgwriter_all_percent=0")


def value(session, sql):
    return session.query(sql)[1][0][0]


class ClusterTest(HubTest):
    def start(self, *args, hba="local all all trust\n", address_space=None):
        """A server on a new setupbase cluster; address_space limits the
        bytes of address space each of its processes may use."""
        self.srv = self.new_server(hba=hba, set_up=True)
        self.srv.address_space = address_space
        self.srv.start(*QUIET, *args)
        self.su = self.connect("zequanto")
        return self.srv

    def connect(self, database, user="u", password=None):
        return self.srv.unix().login(user, database, password)
