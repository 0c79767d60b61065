#!/usr/bin/env python3
"""Local HTTP server for the script HTTP tests.

Binds 127.0.0.1 on free ports and prints one line: "<pid> <port> <silent port>".
The silent port accepts connections and never answers. /gated/NAME answers
once /open/NAME has been requested. Ends on SIGTERM or after a minute and a half.
"""
import http.server
import os
import socket
import socketserver
import sys
import threading

gates = {}
gates_lock = threading.Lock()


def gate(name):
    with gates_lock:
        return gates.setdefault(name, threading.Event())


BODIES = {
    "/body": (200, b"hello from the test server"),
    "/percent": (200, b"100% done %s %d %%"),
    "/zero": (200, b"ab\x00cd"),
    "/json": (200, b'{"name": "box", "sizes": [1, 2.5], "open": true}'),
    "/empty": (200, b""),
    "/missing": (404, b"not here"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/open/"):
            gate(self.path[6:]).set()
            status, body = 200, b"opened"
        elif self.path.startswith("/gated/"):
            gate(self.path[7:]).wait(60)
            status, body = 200, b"through the gate"
        else:
            status, body = BODIES.get(self.path, (404, b""))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # The base class looks up the host's name, which can stall without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


def main():
    server = Server(("127.0.0.1", 0), Handler)
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    print(os.getpid(), server.server_address[1], silent.getsockname()[1], flush=True)
    threading.Timer(90, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
