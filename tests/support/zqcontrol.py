"""The control file ("global/zq_control") as whole-program tests read and
change it, with its CRC computed independently of the programs."""
import os
import struct

# The stored record; its CRC covers the bytes before it.
CONTROL_SIZE = 388
CRC_OFFSET = 384
# Fields the tests look at: the catalog version, the cluster state and the
# last checkpoint's location (log id, offset).
CATALOG_VERSION_OFFSET = 12
STATE_OFFSET = 16
CHECKPOINT_OFFSET = 32


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    return table


_TABLE = _crc_table()


def zq_crc(data, crc=0xFFFFFFFF, finish=True):
    """The stored files' CRC-32: the reflected table applied most
    significant byte first."""
    for b in data:
        crc = _TABLE[((crc >> 24) ^ b) & 0xFF] ^ ((crc << 8) & 0xFFFFFFFF)
    return crc ^ 0xFFFFFFFF if finish else crc


def path_of(datadir):
    return os.path.join(datadir, "global", "zq_control")


def read_control(datadir):
    with open(path_of(datadir), "rb") as f:
        return bytearray(f.read())


def write_control(datadir, data, uid, gid, fix_crc=True):
    """Writes data as the control file, owned by uid:gid; with fix_crc the
    CRC is made to match the record."""
    data = bytearray(data)
    if fix_crc and len(data) >= CONTROL_SIZE:
        struct.pack_into("<I", data, CRC_OFFSET, zq_crc(bytes(data[:CRC_OFFSET])))
    with open(path_of(datadir), "wb") as f:
        f.write(data)
    os.chown(path_of(datadir), uid, gid)


def checkpoint_location(datadir):
    """(log id, offset) of the last checkpoint record."""
    return struct.unpack_from("<II", read_control(datadir), CHECKPOINT_OFFSET)
