"""A service manager's notify socket for the package test: binds SOCKET
(open to every user, as the server runs as qx), appends each message to
OUT as one line, and ends after LIMIT seconds at the latest."""
import os
import socket
import sys
import time

path, out, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
os.chmod(path, 0o666)
open(out, "w").close()
end = time.monotonic() + limit
while time.monotonic() < end:
    sock.settimeout(max(0.1, end - time.monotonic()))
    try:
        msg = sock.recv(4096)
    except socket.timeout:
        continue
    with open(out, "a") as f:
        f.write(msg.decode(errors="replace").replace("\n", "\\n") + "\n")
