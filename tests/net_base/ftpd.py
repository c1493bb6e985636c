"""FTP server for the network tests: one user on one folder, on 127.0.0.1.

usage: ftpd.py PORT ROOT USER PASSWORD [CERTFILE PROTECT_DATA]
With CERTFILE (certificate and key in one PEM) the server requires AUTH TLS and,
when PROTECT_DATA is 1, protected data connections.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, root, user, password = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    if len(sys.argv) > 5:
        handler = TLS_FTPHandler
        handler.certfile = sys.argv[5]
        handler.tls_control_required = True
        handler.tls_data_required = sys.argv[6] == "1"
    else:
        handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "test server ready"
    handler.auth_failed_timeout = 0  # answer a wrong password at once
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", int(port)), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
