#!/usr/bin/env python3
# Talks to a running dedicated server's admin console as an operator would: the password,
# then commands whose answers must come back. Every wait is bounded.
import socket
import sys
import time

port = int(open(sys.argv[1]).read().strip())
sock = socket.create_connection(("127.0.0.1", port), timeout=5)
sock.settimeout(0.2)
received = b""


def expect(text, seconds=10):
    global received
    end = time.time() + seconds
    while text.encode() not in received:
        if time.time() > end:
            sys.exit("no %r in %r" % (text, received.decode(errors="replace")))
        try:
            piece = sock.recv(4096)
            if not piece:
                sys.exit("the console closed; received %r" % received)
            received += piece
        except socket.timeout:
            pass


expect("Please enter password\r\n")
sock.sendall(b"wrong\n")
expect("Wrong password\r\n")
sock.sendall(b"tkvb\r\n")
expect("Authenticated\r\n")
for command, answer in [
    ("status", "Current Track: 2031_Varlo\r\n"),
    ("tracklist", "0\t2031_Varlo\t<--- Current\r\n"),
    ("playerlist", "Players:\r\nID\tName\r\n"),
    ("playerkick 0", "Invalid ID\r\n"),
    ("trackchange 9", "Invalid index\r\n"),
    ("maxai", "Max AI is 0.\r\n"),
]:
    sock.sendall((command + "\n").encode())
    expect(answer)
print("the console answered every command")
