"""Raw protocol client for tests of the server.

Builds the packets and messages of the front-end/back-end protocol byte by
byte with `struct`, and reads and checks what the server sends back, with
nothing but the `socket` and `ssl` modules: it never uses the client
library, so a test sees exactly what is on the wire.

    conn = Connection.unix(sockdir, port)
    conn.send(startup_packet({"user": "u", "database": "d"}))
    msg = conn.read_message()          # Message('R', b'\\0\\0\\0\\0')
    assert msg.int32(0) == AUTH_OK

Integers are big-endian.  Protocol 3 messages from the server are a type
byte, a length word that counts itself, and the body; `read_message` checks
the length and returns the body.
"""
import collections
import ctypes
import ctypes.util
import hashlib
import socket
import ssl
import struct

PROTOCOL_3 = 3 << 16
CANCEL_REQUEST_CODE = (1234 << 16) | 5678
SSL_REQUEST_CODE = (1234 << 16) | 5679

AUTH_OK = 0
AUTH_CLEARTEXT = 3
AUTH_CRYPT = 4
AUTH_MD5 = 5


class WireError(Exception):
    """The server sent something the protocol does not allow, or closed."""


def cstr(text):
    """A NUL-terminated string."""
    if isinstance(text, str):
        text = text.encode()
    return text + b"\0"


def int32(value):
    return struct.pack("!i", value)


def uint32(value):
    return struct.pack("!I", value)


def packet(body):
    """An untyped packet: a length word counting itself, then the body."""
    return uint32(len(body) + 4) + body


def startup_packet(params, version=PROTOCOL_3, terminator=True):
    """A protocol 3 startup packet; params is a dict or a list of pairs."""
    pairs = params.items() if isinstance(params, dict) else params
    body = uint32(version)
    for name, value in pairs:
        body += cstr(name) + cstr(value)
    if terminator:
        body += b"\0"
    return packet(body)


def old_startup_packet(version, database, user, options=b""):
    """A protocol 1 or 2 startup packet: fixed-size fields."""
    def slot(value, size):
        value = value.encode() if isinstance(value, str) else value
        return value[:size].ljust(size, b"\0")
    body = (uint32(version) + slot(database, 64) + slot(user, 32) + slot(options, 64)
            + b"\0" * 64 + b"\0" * 64)
    return packet(body)


def cancel_packet(pid, key):
    return packet(uint32(CANCEL_REQUEST_CODE) + int32(pid) + int32(key))


def ssl_request_packet():
    return packet(uint32(SSL_REQUEST_CODE))


def message(msgtype, body=b""):
    """A protocol 3 message from the client."""
    return msgtype.encode() + uint32(len(body) + 4) + body


def query_message(sql):
    return message("Q", cstr(sql))


def password_message(password):
    return message("p", cstr(password))


def terminate_message():
    return message("X")


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def md5_password(password, user):
    """The stored form of a password: "md5" + hex MD5(password + role)."""
    return "md5" + md5_hex((password + user).encode())


def md5_answer(password, user, salt):
    """The answer to an md5 request: the stored form, salted again."""
    inner = md5_password(password, user)[3:]
    return "md5" + md5_hex(inner.encode() + salt)


def crypt_answer(password, salt):
    """The answer to a crypt request: crypt(3) of the password with the two
    salt characters (through the C library; Python's own module is gone)."""
    lib = ctypes.CDLL(ctypes.util.find_library("crypt") or "libcrypt.so.1")
    lib.crypt.restype = ctypes.c_char_p
    lib.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return lib.crypt(password.encode(), salt).decode()


# ---- Extended query protocol and fast-path calls ----

def int16(value):
    return struct.pack("!h", value)


def counted(value):
    """A value with its int32 length; None is the NULL length -1."""
    if value is None:
        return int32(-1)
    if isinstance(value, str):
        value = value.encode()
    return int32(len(value)) + value


def parse_message(stmt, sql, types=()):
    return message("P", cstr(stmt) + cstr(sql) + int16(len(types)) +
                   b"".join(uint32(t) for t in types))


def bind_message(portal, stmt, params=(), formats=(), result_formats=()):
    """params: bytes, str or None (NULL) each."""
    return message("B", cstr(portal) + cstr(stmt) + int16(len(formats)) +
                   b"".join(int16(f) for f in formats) + int16(len(params)) +
                   b"".join(counted(p) for p in params) + int16(len(result_formats)) +
                   b"".join(int16(f) for f in result_formats))


def execute_message(portal, max_rows=0):
    return message("E", cstr(portal) + int32(max_rows))


def describe_message(kind, name):
    return message("D", kind.encode() + cstr(name))


def close_message(kind, name):
    return message("C", kind.encode() + cstr(name))


def sync_message():
    return message("S")


def flush_message():
    return message("H")


def function_call_message(oid, args=(), arg_formats=(), result_format=0):
    """A protocol 3 fast-path call; args are bytes, str or None each."""
    return message("F", uint32(oid) + int16(len(arg_formats)) +
                   b"".join(int16(f) for f in arg_formats) + int16(len(args)) +
                   b"".join(counted(a) for a in args) + int16(result_format))


def old_function_call(oid, args=()):
    """A protocol 2 fast-path call: no length word, binary arguments."""
    return b"F" + cstr("") + uint32(oid) + int32(len(args)) + b"".join(counted(a) for a in args)


class Message:
    """One message from the server: its type letter and body."""

    def __init__(self, msgtype, body):
        self.type = msgtype
        self.body = body

    def int32(self, offset):
        return struct.unpack_from("!i", self.body, offset)[0]

    def fields(self, encoding="utf-8"):
        """The fields of an ErrorResponse or NoticeResponse, by code letter,
        read in the client encoding given; checks that the body is exactly
        code/string pairs ending in NUL."""
        if self.type not in ("E", "N"):
            raise WireError("not an error or notice: %r" % self.type)
        result = {}
        pos = 0
        body = self.body
        while True:
            if pos >= len(body):
                raise WireError("error fields not terminated: %r" % body)
            code = body[pos:pos + 1]
            pos += 1
            if code == b"\0":
                if pos != len(body):
                    raise WireError("bytes after the error fields: %r" % body)
                return result
            end = body.index(b"\0", pos)
            result[code.decode()] = body[pos:end].decode(encoding)
            pos = end + 1

    def __repr__(self):
        return "Message(%r, %r)" % (self.type, self.body)


class Connection:
    """A client connection, plain or (after start_tls) TLS."""

    def __init__(self, sock, timeout=30.0):
        self.sock = sock
        self.sock.settimeout(timeout)

    @classmethod
    def unix(cls, sockdir, port, timeout=30.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect("%s/.s.ZQSQL.%d" % (sockdir, port))
        except OSError:
            sock.close()
            raise
        return cls(sock, timeout)

    @classmethod
    def tcp(cls, host, port, timeout=30.0):
        sock = socket.create_connection((host, port))
        return cls(sock, timeout)

    def send(self, data):
        self.sock.sendall(data)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise WireError("connection closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def read_byte(self):
        return self.recv_exact(1)

    def read_message(self):
        msgtype = self.recv_exact(1).decode("latin-1")
        length = struct.unpack("!I", self.recv_exact(4))[0]
        if length < 4:
            raise WireError("message %r with length %d" % (msgtype, length))
        return Message(msgtype, self.recv_exact(length - 4))

    def expect_eof(self):
        """True if the server closed the connection without sending more."""
        try:
            return self.sock.recv(1) == b""
        except (ConnectionResetError, ssl.SSLEOFError):
            return True

    def has_data(self, wait_seconds):
        """Whether anything arrives within wait_seconds."""
        self.sock.settimeout(wait_seconds)
        try:
            data = self.sock.recv(1, socket.MSG_PEEK) if not isinstance(
                self.sock, ssl.SSLSocket) else self.sock.recv(1)
            return data != b""
        except (socket.timeout, TimeoutError):
            return False
        finally:
            self.sock.settimeout(30.0)

    def start_tls(self, context):
        """Asks for SSL; on 'S' runs the handshake (raising ssl.SSLError when
        it fails).  Returns the server's answer byte."""
        self.send(ssl_request_packet())
        answer = self.read_byte()
        if answer == b"S":
            self.sock = context.wrap_socket(self.sock, server_hostname="localhost")
        return answer

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    # ---- Sessions ----

    def startup(self, user, database=None, password=None, extra=None):
        """Sends a startup packet and, given a password, answers a password
        request; returns the first message after that (the request itself
        when there is no password)."""
        params = [("user", user)]
        if database is not None:
            params.append(("database", database))
        for pair in (extra or []):
            params.append(pair)
        self.send(startup_packet(params))
        msg = self.read_message()
        if msg.type != "R" or password is None:
            return msg
        expected_length = {AUTH_MD5: 8, AUTH_CRYPT: 6, AUTH_CLEARTEXT: 4}.get(msg.int32(0))
        if expected_length is None:
            return msg
        if len(msg.body) != expected_length:
            raise WireError("password request of %d bytes: %r" % (len(msg.body), msg))
        if msg.int32(0) == AUTH_MD5:
            answer = md5_answer(password, user, msg.body[4:8])
        elif msg.int32(0) == AUTH_CRYPT:
            answer = crypt_answer(password, msg.body[4:6])
        else:
            answer = password
        self.send(password_message(answer))
        return self.read_message()

    def login(self, user, database=None, password=None, extra=None):
        """A whole start-up exchange up to ReadyForQuery (extra: more
        parameters of the startup packet); returns a Session with the
        backend's key and reported settings.  Raises WireError with the
        error's fields when the server refuses."""
        msg = self.startup(user, database, password, extra)
        if msg.type == "E":
            raise WireError(msg.fields())
        if msg.type != "R" or msg.body != int32(AUTH_OK):
            raise WireError("expected AuthenticationOk, got %r" % msg)
        session = Session(self)
        while True:
            msg = self.read_message()
            if msg.type == "S":
                name, value, rest = msg.body.split(b"\0", 2)
                if rest != b"":
                    raise WireError("bad ParameterStatus %r" % msg.body)
                session.params[name.decode()] = value.decode()
            elif msg.type == "K":
                if len(msg.body) != 8:
                    raise WireError("BackendKeyData of %d bytes" % len(msg.body))
                session.pid, session.key = struct.unpack("!ii", msg.body)
            elif msg.type == "Z":
                if msg.body != b"I":
                    raise WireError("ReadyForQuery %r" % msg.body)
                return session
            elif msg.type == "E":
                raise WireError(msg.fields())
            elif msg.type != "N":
                raise WireError("unexpected %r during start-up" % msg)


def row_description(msg):
    """The (name, type OID, type modifier) of each column of a RowDescription."""
    count = struct.unpack_from("!h", msg.body, 0)[0]
    pos, columns = 2, []
    for _ in range(count):
        end = msg.body.index(b"\0", pos)
        name = msg.body[pos:end].decode()
        _table, _column, typeoid, _typlen, typmod, _fmt = struct.unpack_from("!IhIhih", msg.body,
                                                                           end + 1)
        columns.append((name, typeoid, typmod))
        pos = end + 1 + 18
    if pos != len(msg.body):
        raise WireError("bytes after the columns of %r" % msg)
    return columns


def data_row(msg):
    """The values of a DataRow: text (or the bytes of a binary value that is
    no UTF-8) or None."""
    count = struct.unpack_from("!h", msg.body, 0)[0]
    pos, row = 2, []
    for _ in range(count):
        length = struct.unpack_from("!i", msg.body, pos)[0]
        pos += 4
        if length < 0:
            row.append(None)
            continue
        value = msg.body[pos:pos + length]
        try:
            row.append(value.decode())
        except UnicodeDecodeError:
            row.append(value)
        pos += length
    if pos != len(msg.body):
        raise WireError("bytes after the columns of %r" % msg)
    return row


class Answer(collections.namedtuple("Answer", "columns rows tag error")):
    """What one statement answered: its columns ((name, type OID, typmod)
    of a RowDescription, or None), rows, command tag (None for an empty
    query or an error) and error (SQLSTATE, message) or None."""


def answers(replies):
    """The answers in the server's replies: one per statement a simple query
    ran, or per Execute; an error ends the one it interrupts.  The rows are
    those of DataRow messages, or the bytes of CopyData messages.  Replies
    that answer no statement (ParseComplete, ParameterDescription, ...) and
    notices are passed over."""
    out = []
    columns, rows = None, []
    for msg in replies:
        if msg.type == "T":
            columns = row_description(msg)
        elif msg.type == "D":
            rows.append(data_row(msg))
        elif msg.type == "d":
            rows.append(msg.body)
        elif msg.type in ("C", "I", "E", "s"):
            tag = msg.body.rstrip(b"\0").decode() if msg.type == "C" else None
            error = None
            if msg.type == "E":
                fields = msg.fields()
                error = (fields.get("C"), fields.get("M"))
            if msg.type == "s":
                tag = "suspended"
            out.append(Answer(columns, rows, tag, error))
            columns, rows = None, []
    return out


class Session:
    """An authenticated session."""

    def __init__(self, conn):
        self.conn = conn
        self.pid = None
        self.key = None
        self.params = {}

    def send_query(self, sql):
        self.conn.send(query_message(sql))

    def query(self, sql):
        """Runs a simple query; returns (command tags, rows as lists of text
        (bytes for a value that is no UTF-8) or None) and checks that ReadyForQuery 'I' or 'T' ends it.  Raises
        WireError with the fields of an error."""
        self.send_query(sql)
        tags, rows, error = [], [], None
        while True:
            msg = self.conn.read_message()
            if msg.type == "D":
                rows.append(data_row(msg))
            elif msg.type == "C":
                tags.append(msg.body.rstrip(b"\0").decode())
            elif msg.type == "E":
                error = msg.fields()
            elif msg.type == "Z":
                if error is not None:
                    raise WireError(error)
                return tags, rows
            elif msg.type not in ("T", "N", "I", "S"):
                raise WireError("unexpected %r in a query's answer" % msg)

    def exchange(self, *messages):
        """Sends the messages and a Sync; every reply up to ReadyForQuery."""
        self.conn.send(b"".join(messages) + sync_message())
        return self.replies()

    def replies(self):
        """Every message up to and including ReadyForQuery."""
        out = [self.conn.read_message()]
        while out[-1].type != "Z":
            out.append(self.conn.read_message())
        return out

    def answer(self, sql):
        """The Answer of a simple query holding one statement."""
        self.send_query(sql)
        got = answers(self.replies())
        if len(got) != 1:
            raise WireError("%d answers to %r" % (len(got), sql))
        return got[0]

    def query_error(self, sql=None):
        """Sends sql (unless None) and returns the fields of the error that
        ends it; checks that ReadyForQuery 'I' follows."""
        if sql is not None:
            self.send_query(sql)
        msg = self.conn.read_message()
        if msg.type != "E":
            raise WireError("expected an error, got %r" % msg)
        ready = self.conn.read_message()
        if ready.type != "Z" or ready.body != b"I":
            raise WireError("expected ReadyForQuery after the error, got %r" % ready)
        return msg.fields()


def ssl_client_context(minimum=None, maximum=None, ciphers=None):
    """A client context that accepts the test server's self-signed
    certificate."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    if minimum is not None:
        ctx.minimum_version = minimum
    if maximum is not None:
        ctx.maximum_version = maximum
    if ciphers is not None:
        ctx.set_ciphers(ciphers)
    return ctx


# ---- The copy sub-protocol and notifications ----

def copy_data_message(data):
    return message("d", data)


def copy_done_message():
    return message("c")


def copy_fail_message(text):
    return message("f", cstr(text))


def notification(msg, protocol=3):
    """The (pid, name, payload) of a NotificationResponse body; payload is
    None under protocol 2, which has none.  Checks that nothing follows."""
    if msg.type != "A":
        raise WireError("not a notification: %r" % msg)
    pid = struct.unpack_from("!i", msg.body, 0)[0]
    parts = msg.body[4:].split(b"\0")
    expected = 3 if protocol >= 3 else 2
    if len(parts) != expected or parts[-1] != b"":
        raise WireError("bad notification body %r" % msg.body)
    return pid, parts[0].decode(), parts[1].decode() if protocol >= 3 else None


def copy_in(session, sql, chunks, fail=None):
    """Protocol 3: sends sql, and after the CopyInResponse each chunk as a
    CopyData message, then CopyDone (or CopyFail with the text fail).
    Returns the CopyInResponse and the messages after it, up to
    ReadyForQuery."""
    session.send_query(sql)
    conn = session.conn
    first = conn.read_message()
    if first.type != "G":
        rest = [first]
        while rest[-1].type != "Z":
            rest.append(conn.read_message())
        return None, rest
    for chunk in chunks:
        conn.send(copy_data_message(chunk))
    conn.send(copy_done_message() if fail is None else copy_fail_message(fail))
    rest = []
    while not rest or rest[-1].type != "Z":
        rest.append(conn.read_message())
    return first, rest


def copy_out(session, sql):
    """Protocol 3: every message answering sql, up to ReadyForQuery."""
    session.send_query(sql)
    out = []
    while not out or out[-1].type != "Z":
        out.append(session.conn.read_message())
    return out


class OldSession:
    """A protocol 2 session: messages are a type byte and a body whose end
    each type defines; copy data is a raw byte stream."""

    def __init__(self, conn):
        self.conn = conn
        self.pid = None

    @classmethod
    def login(cls, conn, user, database):
        conn.send(old_startup_packet(2 << 16, database, user))
        if conn.recv_exact(5) != b"R\0\0\0\0":
            raise WireError("protocol 2 login refused")
        session = cls(conn)
        while True:
            msg = session.read_message()
            if msg.type == "K":
                session.pid = msg.int32(0)
            elif msg.type == "Z":
                return session
            elif msg.type != "N":
                raise WireError("unexpected %r during start-up" % msg)

    def read_string(self):
        data = b""
        while not data.endswith(b"\0"):
            data += self.conn.recv_exact(1)
        return data

    def read_message(self):
        msgtype = self.conn.recv_exact(1).decode("latin-1")
        if msgtype in ("C", "E", "N", "P"):
            body = self.read_string()
        elif msgtype == "K":
            body = self.conn.recv_exact(8)
        elif msgtype == "A":
            body = self.conn.recv_exact(4) + self.read_string()
        elif msgtype == "I":
            body = self.conn.recv_exact(1)
        elif msgtype in ("Z", "G", "H"):
            body = b""
        else:
            raise WireError("protocol 2 message %r not understood here" % msgtype)
        return Message(msgtype, body)

    def read_copy_out(self):
        """The raw lines of a copy-out, up to and including the end line."""
        data = b""
        while not data.endswith(b"\\.\n") or not (len(data) == 3 or data[-4:-3] == b"\n"):
            data += self.conn.recv_exact(1)
        return data

    def run(self, sql, copy_in_data=None):
        """Sends sql; a copy-in gets copy_in_data; the messages up to
        ReadyForQuery, with a copy-out's bytes as a Message of type 'd'."""
        self.conn.send(b"Q" + cstr(sql))
        out = []
        while not out or out[-1].type != "Z":
            msg = self.read_message()
            out.append(msg)
            if msg.type == "H":
                out.append(Message("d", self.read_copy_out()))
            elif msg.type == "G":
                self.conn.send(copy_in_data)
        return out
