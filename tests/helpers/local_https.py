"""A local HTTPS server for tests that download: a certificate for HOST made with `openssl`,
and a threading server on 127.0.0.1 that the tool reaches through VORPA_TEST_CONNECT_TO."""

import http.server
import pathlib
import ssl
import subprocess
import tempfile
import threading
import unittest


def make_certificate(directory, host, timeout):
    """A self-signed certificate for `host` and its key, as paths below `directory`."""
    certificate, key = directory / "tls.pem", directory / "tls-key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "1", "-subj", f"/CN={host}", "-addext", f"subjectAltName=DNS:{host}",
         "-keyout", str(key), "-out", str(certificate)],
        check=True, capture_output=True, timeout=timeout)
    return certificate, key


def serve(handler, certificate, key):
    """Starts serving with `handler` on a free port; the server's `requests` list is empty."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.requests = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop(server):
    server.shutdown()
    server.server_close()


def connect_to(host, server):
    """The VORPA_TEST_CONNECT_TO value that sends `host`'s HTTPS port to `server`."""
    return f"{host}:443:127.0.0.1:{server.server_address[1]}"


class Handler(http.server.BaseHTTPRequestHandler):
    """A request handler that logs nothing and answers with whole bodies."""

    def send_body(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ServerTestCase(unittest.TestCase):
    """Tests that share one server for the class: HOST's certificate in a scratch directory
    (`scratch_dir`, which the class may use for its own files), served with HANDLER."""

    HOST = None
    HANDLER = Handler
    TIMEOUT = 60  # seconds for openssl

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.scratch_dir = pathlib.Path(cls.scratch.name)
        cls.certificate, key = make_certificate(cls.scratch_dir, cls.HOST, cls.TIMEOUT)
        cls.server = serve(cls.HANDLER, cls.certificate, key)

    @classmethod
    def tearDownClass(cls):
        stop(cls.server)
        cls.scratch.cleanup()
