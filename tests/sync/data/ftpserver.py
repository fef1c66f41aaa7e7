# A real FTP server for the synchronisation tests: pyftpdlib on 127.0.0.1, an ephemeral
# port (printed on the first line), one account with write permission on ROOT.
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
handler.encoding = "utf-8"
handler.auth_failed_timeout = 0  # a refused login answers at once
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
