#!/usr/bin/env python3
"""The peer in Mailvane's benchmarks: a plain poplib client doing the same
POP3 commands one at a time, or (the -pipelined operations) keeping a window
of WINDOW commands on the wire, as RFC 2449 allows where the server lists
PIPELINING. Prints the elapsed wall time in seconds: for login, from the
connection to the size list; for the others, from the first command after a
login and a pause (the window's clock starts at a click on a logged-in window
that has been still for a while).

    peer_pop3.py login|headers|delete|bigmail PORT [COUNT [USER]]
    peer_pop3.py headers-pipelined|delete-pipelined PORT COUNT [USER [WINDOW]]

delete: DELE 1..COUNT, QUIT (the server removes them), then the login again
(STAT, UIDL, LIST), as the window does after a range deletion."""
import poplib
import sys
import time


def pipelined(pop, commands, window, multiline):
    """Sends the commands, at most `window` unanswered at a time, and reads
    every reply in order."""
    sent = 0
    for _ in range(len(commands)):
        if sent < len(commands):
            batch = commands[sent:sent + window - (sent - _)]
            pop.sock.sendall(b"".join(batch))
            sent += len(batch)
        if multiline:
            pop._getlongresp()
        else:
            pop._getresp()


def login(port, user):
    pop = poplib.POP3("127.0.0.1", port)
    pop.user(user)
    pop.pass_("bench")
    return pop


def size_list(pop):
    pop.stat()
    pop.uidl()
    pop.list()


def operation(op, pop, port, user, count, window):
    """Runs one of the timed operations on a logged-in session; returns the
    session to quit."""
    if op == "headers":
        for n in range(1, count + 1):
            pop.top(n, 10)
    elif op == "headers-pipelined":
        pipelined(pop, [b"TOP %d 10\r\n" % n for n in range(1, count + 1)], window, True)
    elif op in ("delete", "delete-pipelined"):
        if op == "delete":
            for n in range(1, count + 1):
                pop.dele(n)
        else:
            pipelined(pop, [b"DELE %d\r\n" % n for n in range(1, count + 1)], window, False)
        pop.quit()
        pop = login(port, user)
        size_list(pop)
    elif op == "bigmail":
        pop.list(1)
        lines = pop.retr(1)[1]
        with open("peer.eml", "wb") as out:
            out.write(b"\r\n".join(lines) + b"\r\n")
    return pop


def main():
    op, port = sys.argv[1], int(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    user = sys.argv[4] if len(sys.argv) > 4 else "bench"
    window = int(sys.argv[5]) if len(sys.argv) > 5 else 64
    start = time.perf_counter()
    pop = login(port, user)
    if op == "login":
        size_list(pop)
    else:
        time.sleep(0.05)  # the server settles after the login, as for the window
        start = time.perf_counter()
        pop = operation(op, pop, port, user, count, window)
    elapsed = time.perf_counter() - start
    pop.quit()  # as the window's clock, the peer's stops before the logout
    print("%.6f" % elapsed)


if __name__ == "__main__":
    main()
