"""Misbehaving SMTP servers for the mail tests, on 127.0.0.1 only.

--mode stall: accepts connections and never answers.
--mode stall-data: answers like a server up to the end of the message data, then never
answers again; writes "MESSAGE RECEIVED" on its standard error once the data has ended.
--mode stall-quit: answers like a server up to its acceptance of the message ("250"), then
never answers again (no reply to QUIT); writes "MESSAGE ACCEPTED" on its standard error once it
has accepted the message, and "QUIT RECEIVED" once the client has sent QUIT.
--mode close-mid: answers like a server up to the message data, then closes the connection
after the first bytes of it, without a reply.

Prints "PORT <n>" on its standard output once it listens, then serves until it is killed.
"""

import argparse
import socket
import sys
import threading


def converse(conn, mode):
    f = conn.makefile("rb")
    conn.sendall(b"220 wexlo-test ESMTP\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line[:4].upper()
        if cmd in (b"EHLO", b"HELO"):
            conn.sendall(b"250 wexlo-test\r\n")
        elif cmd in (b"MAIL", b"RCPT", b"RSET", b"NOOP"):
            conn.sendall(b"250 OK\r\n")
        elif cmd == b"DATA":
            conn.sendall(b"354 Go ahead\r\n")
            if mode in ("stall-data", "stall-quit"):
                while line and line != b".\r\n":
                    line = f.readline()
                if mode == "stall-quit":
                    conn.sendall(b"250 Message accepted\r\n")
                    sys.stderr.write("MESSAGE ACCEPTED\n")
                else:
                    sys.stderr.write("MESSAGE RECEIVED\n")
                sys.stderr.flush()
                # Holds the connection open without a reply until the client leaves.
                while True:
                    line = f.readline()
                    if not line:
                        return
                    if line[:4].upper() == b"QUIT":
                        sys.stderr.write("QUIT RECEIVED\n")
                        sys.stderr.flush()
            f.readline()
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
            return
        elif cmd == b"QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"502 Not implemented\r\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["stall", "stall-data", "stall-quit", "close-mid"], required=True)
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args()

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", a.port))
    srv.listen(16)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = srv.accept()
        if a.mode == "stall":
            held.append(conn)
        else:
            threading.Thread(target=converse, args=(conn, a.mode), daemon=True).start()


if __name__ == "__main__":
    main()
