#!/usr/bin/env python3
"""hmievent send: the str: field goes out as UTF-16 of the UTF-8 text.

A real hmievent process sends to a socket of this script, which reads the
packet (2-byte length, then the event frame) and looks for the string."""
import socket
import subprocess
import sys
import unittest

HMIEVENT = sys.argv.pop(1) if len(sys.argv) > 1 else "hmievent"


def send(text):
    """Runs hmievent send with one u32 and one str: field; (exit code, frame)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(30)
    port = server.getsockname()[1]
    args = [HMIEVENT.encode(), b"send", b"127.0.0.1:%d" % port, b"CHmiEntertainmentEvent", b"u32:1",
            b"str:" + text]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The connection waits in the backlog: the sender is done before the accept.
    _, err = proc.communicate(timeout=30)
    server.settimeout(10 if proc.returncode == 0 else 0.5)
    frame = b""
    try:
        conn, _ = server.accept()
        conn.settimeout(10)
        data = b""
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        conn.close()
        if len(data) >= 2:
            frame = data[2:2 + (data[0] << 8 | data[1])]
    except socket.timeout:
        pass
    finally:
        server.close()
    return proc.returncode, frame, err


class StrFieldTest(unittest.TestCase):
    def test_utf16_of_the_text(self):
        cases = [
            ("Radio", "0005 0052 0061 0064 0069 006f"),
            ("Radiö€", "0006 0052 0061 0064 0069 00f6 20ac"),
            ("a\U0001F600", "0003 0061 d83d de00"),   # a surrogate pair
            ("", "0000"),
        ]
        for text, units in cases:
            with self.subTest(text=text):
                rc, frame, err = send(text.encode("utf-8"))
                self.assertEqual(rc, 0, err)
                # The fields follow the class's frame header: u32 1, then the string.
                expected = bytes.fromhex("00000001" + units.replace(" ", ""))
                self.assertTrue(frame.endswith(expected), frame.hex())

    def test_bytes_that_are_not_utf8_are_refused(self):
        for text in (b"\xc3", b"\xff", b"\xc0\xaf", b"\xed\xa0\x80"):
            with self.subTest(text=text):
                rc, frame, err = send(text)
                self.assertEqual(rc, 2, err)
                self.assertEqual(frame, b"")


if __name__ == "__main__":
    unittest.main()
