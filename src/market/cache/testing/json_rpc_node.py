"""Stand-in of an Ethereum JSON-RPC node for the transport-cache tests.

Serves HTTP on 127.0.0.1 with a port chosen by the system and prints the port on its first output
line. POST / answers a JSON-RPC request by the script of its method; POST /script sets the script
(a JSON object: method -> step, or a list of steps answered one per request, the last one for
every request after it). A step: {"result": raw JSON text} | {"error": {...}} | {"body": raw text}
| {"status": HTTP status, "retry_after": seconds?} | {"oversize": n} (n bytes of white space
before a result of 1), each optionally with "sleep": seconds first. `--tls CERT KEY` serves HTTPS.
GET /requests returns the request bodies received so far, as a JSON array of strings; GET /paths
the request paths (with their query). Ends when its standard input closes.
"""

import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT = {}
REQUESTS = []
PATHS = []
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body: bytes, status: int = 200, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with LOCK:
            body = json.dumps(PATHS if self.path == "/paths" else REQUESTS).encode()
        self.reply(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        if self.path == "/script":
            with LOCK:
                SCRIPT.clear()
                SCRIPT.update(json.loads(body))
                REQUESTS.clear()
                PATHS.clear()
            self.reply(b"{}")
            return
        request = json.loads(body)
        with LOCK:
            REQUESTS.append(body)
            PATHS.append(self.path)
            step = SCRIPT.get(request.get("method"), {"error": {"code": -32601, "message": "method not found"}})
            if isinstance(step, list):
                step = step.pop(0) if len(step) > 1 else step[0]
        if "sleep" in step:
            time.sleep(step["sleep"])
        if "oversize" in step:
            rid = json.dumps(request.get("id"))
            answer = b" " * step["oversize"] + ('{"jsonrpc":"2.0","id":%s,"result":1}' % rid).encode()
            self.reply(answer)
            return
        if "status" in step:
            headers = [("Retry-After", str(step["retry_after"]))] if "retry_after" in step else []
            self.reply(b'{"error":"rate limited"}', step["status"], headers)
            return
        if "body" in step:
            self.reply(step["body"].encode())
            return
        rid = json.dumps(request.get("id"))
        if "error" in step:
            answer = '{"jsonrpc":"2.0","id":%s,"error":%s}' % (rid, json.dumps(step["error"]))
        else:
            answer = '{"jsonrpc":"2.0","id":%s,"result":%s}' % (rid, step["result"])
        self.reply(answer.encode())


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
