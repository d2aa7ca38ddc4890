#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the client tests.

Generates its certificates with openssl in a temporary folder, listens on
127.0.0.1 (plain http, https, and https that requires a client certificate),
and prints one line: "ports <http> <https> <mtls> <folder>".
Commands on standard input, one per line:
  log    - prints every request since the last clear, then "end"
  clear  - forgets the requests, prints "ok"
End of input stops the server.
"""
import http.server
import itertools
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LOCK = threading.Lock()
LOG = []
CONN_IDS = itertools.count(1)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "server.key", "-out", "server.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", cwd=folder)
    openssl("req", "-x509", *ec, "-keyout", "clientca.key", "-out", "clientca.pem", "-days", "2",
            "-subj", "/CN=Test Client CA", cwd=folder)
    openssl("req", "-new", *ec, "-keyout", "client.key", "-out", "client.csr", "-subj", "/CN=test-client",
            cwd=folder)
    openssl("x509", "-req", "-in", "client.csr", "-CA", "clientca.pem", "-CAkey", "clientca.key",
            "-CAcreateserial", "-out", "client.pem", "-days", "2", cwd=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def setup(self):
        self.conn_id = next(CONN_IDS)
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(5)
            self.request.do_handshake()
        super().setup()

    def reply(self, status, body, content_type="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        peer = ""
        if isinstance(self.connection, ssl.SSLSocket):
            cert = self.connection.getpeercert()
            if cert:
                peer = dict(x[0] for x in cert["subject"]).get("commonName", "")
        with LOCK:
            LOG.append((self.conn_id, self.server.server_address[1], self.command, self.path,
                        list(self.headers.items()), body, peer))
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/utf8":
            self.reply(200, "é€".encode(), "text/html; charset=UTF-8")
        elif path == "/cp1251":
            self.reply(200, b"\xc0\xe9", "text/html; charset=windows-1251")
        elif path == "/nocharset":
            self.reply(200, b"\xc0\xe9", "text/html")
        elif path == "/longtype":
            self.reply(200, "é".encode(), "text/html; profile=\"urn:example:a-rather-long-profile\"; charset=utf-8")
        elif path.startswith("/status/"):
            code = int(path[8:])
            self.reply(code, {401: b"denied", 404: b"not here"}.get(code, b"status"))
        elif path == "/redirect":
            self.reply(302, b"moved", extra=[("Location", query["to"][0])])
        elif path.startswith("/bytes/"):
            n = int(path[7:])
            self.reply(200, bytes(i % 251 for i in range(n)), "application/octet-stream")
        elif path == "/short":
            # Promises more than it sends, then hangs up.
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/endless":
            # A body without end, until the client hangs up (or 1 GiB, so that
            # a client without a limit still finishes).
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.close_connection = True
            chunk = bytes(65536)
            try:
                for _ in range(16384):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif path == "/stall":
            time.sleep(3)
            self.close_connection = True
        else:
            self.reply(200, ("ok " + self.command + " " + self.path).encode())

    do_GET = do_POST = do_DELETE = do_PUT = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    context = None

    def get_request(self):
        sock, addr = super().get_request()
        if self.context:
            # The handshake runs on the connection's own thread.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass


def start(context):
    server = Server(("127.0.0.1", 0), Handler)
    server.context = context
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    folder = tempfile.mkdtemp(prefix="qmt-http-")
    try:
        make_certificates(folder)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        mtls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        mtls.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        mtls.verify_mode = ssl.CERT_REQUIRED
        mtls.load_verify_locations(os.path.join(folder, "clientca.pem"))
        servers = [start(None), start(tls), start(mtls)]
        ports = " ".join(str(s.server_address[1]) for s in servers)
        print("ports", ports, folder, flush=True)
        for line in sys.stdin:
            command = line.strip()
            with LOCK:
                if command == "log":
                    for conn, port, method, path, headers, body, peer in LOG:
                        print("request", conn, port, method, path)
                        for name, value in headers:
                            print("header", name + ":", value)
                        if peer:
                            print("peer", peer)
                        print("body", body.hex())
                    print("end", flush=True)
                elif command == "clear":
                    LOG.clear()
                    print("ok", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
