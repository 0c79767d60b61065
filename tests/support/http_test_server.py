#!/usr/bin/env python3
"""Local HTTP server for the tests that fetch (tests/support/LocalHttpServer.h).

Binds 127.0.0.1 on free ports and prints two lines: "<port> <silent port>
<tls port>", then the path of the certificate (PEM) the tls port shows. The
silent port accepts connections and never answers; the tls port serves the
same paths over https with a certificate made at start for "127.0.0.1" and
"localhost" (the tests trust that file alone). Serves until its standard
input closes (the test ends it so, or by ending itself).

Paths:
  /body          200 "hello world", ETag "abc"; 304 when If-None-Match is "abc"
  /empty         200 with an empty body
  /missing       404 with a body
  /echo          200, body: the request's If-None-Match and Range headers
  /content       the 1000-byte content, ETag "v1"; "Range: bytes=N-" gives 206
  /norange       the same content, always 200 whole (ignores Range)
  /header?name=N&value=V  200 "x" with header N: V (repeatable pairs)
  /hang          answers nothing for a minute
  /gated/NAME    200 "through the gate" once /open/NAME has been requested
                 (a minute at most)
  /open/NAME     200 "opened"
  /percent, /zero, /json   200 with a body of printf escapes, of a zero byte,
                 of JSON
  /always206     206 "bytes 0-999/1000" with the whole content, asked or not
  /cut           200 announcing the 1000 bytes, sends 600 and closes
  /range/KIND    the content as /content, except a range request gets a 206
                 with a fault: KIND "empty" (no bytes), "short" (100 bytes,
                 correctly announced), "wrongstart" (the range from 0),
                 "othertotal" (a total of 2000)
  /static/PATH   the file PATH under $ENGINE_TEST_SERVE_ROOT, ETag: its MD5
                 quoted; 304 for a matching If-None-Match; "Range: bytes=N-"
                 gives 206; "?cut=N" announces the whole answer, sends N
                 bytes of it and closes
  /manifests/test/NAME.json   /static/manifests/NAME.json
  /log           the requests since the last /log, a line each:
                 "path|If-None-Match|Range|status"

Hostile answers (each also as the manifest /manifests/test/hostile-KIND.json,
with the defaults):
  /hostile/endless        200 without a length, bytes until the client
                 leaves (?size=N: N bytes, then the connection closes)
  /hostile/liar           200 announcing ?announce=N bytes (default 10^12),
                 sends ?send=M (default 10) and closes
  /hostile/gzip           200 "Content-Encoding: gzip", whatever was asked:
                 ?size=N zero bytes (default 1 MiB) compressed
  /hostile/drip           200 announcing ?size=N bytes (default 1000), one
                 every 50 ms, each the letter ?fill=C (default "z")
  /hostile/bigjson        200 a readable manifest of ?size=N bytes (default
                 4000) with no entries: one long string
  /hostile/encoding       200, body: the request's Accept-Encoding header
  /hostile/redirect       302 to ?to=URL
"""
import gzip
import hashlib
import http.server
import os
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CONTENT = bytes((i * 7 + 3) % 251 for i in range(1000))
REQUESTS = []
BODIES = {
    "/percent": b"100% done %s %d %%",
    "/zero": b"ab\x00cd",
    "/json": b'{"name": "box", "sizes": [1, 2.5], "open": true}',
}
gates = {}
gates_lock = threading.Lock()


def gate(name):
    with gates_lock:
        return gates.setdefault(name, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_response(self, code, message=None):
        if not self.path.startswith("/log"):
            REQUESTS.append("%s|%s|%s|%d" % (self.path, self.headers.get("If-None-Match"),
                                             self.headers.get("Range"), code))
        super().send_response(code, message)

    def static(self, path, query):
        root = os.environ.get("ENGINE_TEST_SERVE_ROOT", "")
        full = os.path.realpath(os.path.join(root, path))
        if not root or not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            self.send(404, b"")
            return
        with open(full, "rb") as f:
            data = f.read()
        tag = '"%s"' % hashlib.md5(data).hexdigest()
        if self.headers.get("If-None-Match") == tag:
            self.send_response(304)
            self.send_header("ETag", tag)
            self.end_headers()
            return
        rng = self.headers.get("Range")
        start = 0
        if rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
        status, headers = 200, [("ETag", tag)]
        if start:
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))))
        body = data[start:]
        cut = urllib.parse.parse_qs(query).get("cut")
        if cut:
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:int(cut[0])])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send(status, body, headers)

    def stream(self, status, headers, blocks):
        """Sends the blocks after the headers, then closes; a client that
        leaves ends it."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.close_connection = True
        try:
            for block in blocks:
                self.wfile.write(block)
                self.wfile.flush()
        except OSError:
            pass

    def hostile(self, kind, query):
        args = urllib.parse.parse_qs(query)

        def number(name, default):
            return int(args[name][0]) if name in args else default

        if kind == "endless":
            size = number("size", -1)

            def blocks():
                # Never more than a gigabyte, nor longer than a minute, should
                # a client keep reading.
                sent, until = 0, time.monotonic() + 60
                while (size < 0 or sent < size) and sent < 1 << 30 and time.monotonic() < until:
                    block = b"x" * (65536 if size < 0 else min(65536, size - sent))
                    yield block
                    sent += len(block)
            self.stream(200, [], blocks())
        elif kind == "liar":
            self.stream(200, [("Content-Length", str(number("announce", 10 ** 12)))], [b"y" * number("send", 10)])
        elif kind == "gzip":
            body = gzip.compress(bytes(number("size", 1 << 20)))
            self.send(200, body, [("Content-Encoding", "gzip")])
        elif kind == "drip":
            size, fill = number("size", 1000), args.get("fill", ["z"])[0].encode()[:1]

            def blocks():
                for _ in range(size):
                    yield fill
                    time.sleep(0.05)
            self.stream(200, [("Content-Length", str(size))], blocks())
        elif kind == "bigjson":
            head, tail = b'{"objects": [], "padding": "', b'"}'
            self.send(200, head + b"p" * max(number("size", 4000) - len(head) - len(tail), 0) + tail)
        elif kind == "encoding":
            self.send(200, str(self.headers.get("Accept-Encoding")).encode())
        elif kind == "redirect":
            self.send(302, b"", [("Location", args.get("to", ["/"])[0])])
        else:
            self.send(404, b"")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/hostile/"):
            self.hostile(url.path[len("/hostile/"):], url.query)
            return
        if url.path.startswith("/manifests/test/hostile-") and url.path.endswith(".json"):
            self.hostile(url.path[len("/manifests/test/hostile-"):-len(".json")], "")
            return
        if url.path == "/log":
            body = "\n".join(REQUESTS).encode()
            del REQUESTS[:]
            self.send(200, body if body else b"-")
            return
        if url.path.startswith("/static/"):
            self.static(url.path[len("/static/"):], url.query)
            return
        if url.path.startswith("/manifests/test/"):
            self.static("manifests/" + url.path[len("/manifests/test/"):], url.query)
            return
        inm = self.headers.get("If-None-Match")
        rng = self.headers.get("Range")
        if url.path == "/body":
            if inm == '"abc"':
                self.send_response(304)
                self.send_header("ETag", '"abc"')
                self.end_headers()
            else:
                self.send(200, b"hello world", [("ETag", '"abc"')])
        elif url.path == "/empty":
            self.send(200, b"")
        elif url.path == "/missing":
            self.send(404, b"no such page")
        elif url.path == "/echo":
            self.send(200, ("inm=[%s] range=[%s]" % (inm, rng)).encode())
        elif url.path == "/content":
            start = 0
            if rng and rng.startswith("bytes=") and rng.endswith("-"):
                start = int(rng[6:-1])
            if start:
                self.send(206, CONTENT[start:], [("ETag", '"v1"'),
                          ("Content-Range", "bytes %d-%d/%d" % (start, len(CONTENT) - 1, len(CONTENT)))])
            else:
                self.send(200, CONTENT, [("ETag", '"v1"')])
        elif url.path == "/norange":
            self.send(200, CONTENT)
        elif url.path == "/header":
            pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
            names = [v for k, v in pairs if k == "name"]
            values = [v for k, v in pairs if k == "value"]
            self.send(200, b"x", list(zip(names, values)))
        elif url.path == "/hang":
            time.sleep(60)
        elif url.path.startswith("/open/"):
            gate(url.path[len("/open/"):]).set()
            self.send(200, b"opened")
        elif url.path.startswith("/gated/"):
            gate(url.path[len("/gated/"):]).wait(60)
            self.send(200, b"through the gate")
        elif url.path in BODIES:
            self.send(200, BODIES[url.path])
        elif url.path == "/always206":
            self.send(206, CONTENT, [("Content-Range", "bytes 0-999/1000")])
        elif url.path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(CONTENT[:600])
            self.wfile.flush()
            self.close_connection = True
        elif url.path.startswith("/range/"):
            kind = url.path[len("/range/"):]
            start = 0
            if rng and rng.startswith("bytes=") and rng.endswith("-"):
                start = int(rng[6:-1])
            if not start:
                self.send(200, CONTENT)
            elif kind == "empty":
                self.send(206, b"", [("Content-Range", "bytes %d-999/1000" % start)])
            elif kind == "short":
                self.send(206, CONTENT[start:start + 100], [("Content-Range", "bytes %d-999/1000" % start)])
            elif kind == "wrongstart":
                self.send(206, CONTENT, [("Content-Range", "bytes 0-999/1000")])
            elif kind == "othertotal":
                self.send(206, CONTENT[start:], [("Content-Range", "bytes %d-999/2000" % start)])
            else:
                self.send(404, b"")
        else:
            self.send(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # The base class looks up the host's name, which can stall without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class TlsServer(Server):
    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        # The handshake is made on the request's own thread: a client that
        # never makes one holds no other.
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (OSError, ssl.SSLError):
            return
        super().finish_request(request, client_address)


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and localhost, valid two days."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert,
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-addext", "basicConstraints=critical,CA:TRUE"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    folder = tempfile.mkdtemp(prefix="http_test_server.")
    cert, key = make_certificate(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    tls = TlsServer(("127.0.0.1", 0), Handler, context)
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    # The lines come once the serving threads have started: while a thread
    # starts, the one starting it has every signal blocked, and a test that
    # reads our signal state after the lines must see it as it stays.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Thread(target=tls.serve_forever, daemon=True).start()
    print(server.server_address[1], silent.getsockname()[1], tls.server_address[1], flush=True)
    print(cert, flush=True)
    # The test holds our standard input; when it closes (or the test dies) we
    # end at once, requests held open (/hang, /gated) or not.
    sys.stdin.buffer.read()
    shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


if __name__ == "__main__":
    main()
