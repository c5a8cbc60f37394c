"""A scripted stand-in of the market-data gRPC service, served on loopback for the client's tests.

Every method path is served the same way (the block service, protocols.v1.UniswapV3Service's
GetPoolPositions and GetExchangeRates, index.v1.TraceService's GetTraces, and any other), without
(de)serialisers, so the server sees the raw request bytes and the
metadata, and answers the raw bytes a test scripted for it (malformed ones too), a status, gzip,
an answer without a message or a trailers-only answer. It records every call.

Control methods (request and answer are JSON text):
  /test.Control/Script  {"path": P, "request": hex?, "messages": [hex, ...], "repeat": n?,
                         "zeros": n?, "code": c?, "details": text?, "trailers": {k: v}?,
                         "gzip": bool?, "delay": seconds?, "pause": seconds?, "stall_after": n?}
                        answers calls of P (with exactly that request, when given): the messages
                        (the list `repeat` times, then n zero bytes as one more), then status c (0 by default). A non-zero code
                        with no messages is sent as a trailers-only answer. With a delay, the
                        answer starts that long after the call (or never, when the caller gave up).
                        With a pause, each message after the first waits that long (a steady
                        stream); with stall_after, the service falls silent after n messages
                        until the caller gives up.
  /test.Control/Calls   the recorded calls [{"path", "metadata": [[k, v]], "request": hex,
                        "ended": bool}]: "ended" once the call is over, however it ended
  /test.Control/Reset   forgets the scripts and the recorded calls

Usage: market_data_server.py [--tls CERT KEY]; prints the port it listens on (127.0.0.1), then
serves until it is terminated or its standard input is closed (the test that started it ended,
however it ended).
"""

import json
import os
import sys
import threading
import time
from concurrent import futures

import grpc

_lock = threading.Lock()
_scripts = {}
_calls = []


def _control(path, body):
    global _calls
    with _lock:
        if path == "/test.Control/Script":
            script = json.loads(body)
            _scripts[(script["path"], script.get("request"))] = script
            return b"{}"
        if path == "/test.Control/Calls":
            return json.dumps(_calls).encode()
        _scripts.clear()
        _calls = []
        return b"{}"


def _wait(seconds, context):
    """Waits in slices; False once the caller has given up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and context.is_active():
        time.sleep(min(0.05, max(0.0, deadline - time.monotonic())))
    return context.is_active()


def _paced(messages, pause, stall_after, context):
    """The messages with a pause before each after the first, falling silent after `stall_after`."""
    for sent, message in enumerate(messages):
        if sent == stall_after:
            _wait(float("inf"), context)
            return
        if sent and not _wait(pause, context):
            return
        yield message


def _ended(call):
    with _lock:
        call["ended"] = True


def _answer(path, request, context):
    call = {
        "path": path,
        "metadata": [[k, v if isinstance(v, str) else v.hex()] for k, v in context.invocation_metadata()],
        "request": request.hex(),
        "ended": False,
    }
    context.add_callback(lambda: _ended(call))
    with _lock:
        _calls.append(call)
        script = _scripts.get((path, request.hex())) or _scripts.get((path, None)) or {}
    if script.get("delay") and not _wait(script["delay"], context):
        return  # a stalled service, until the caller gave up
    if script.get("gzip"):
        context.set_compression(grpc.Compression.Gzip)
    messages = [bytes.fromhex(m) for m in script.get("messages", [])]
    if script.get("zeros"):
        messages.append(bytes(script["zeros"]))
    code = script.get("code", 0)
    if script.get("trailers"):
        context.set_trailing_metadata(tuple(script["trailers"].items()))
    if code and not messages:
        context.abort(grpc.StatusCode(_status_of(code)), script.get("details", ""))
    if script.get("pause") or "stall_after" in script:
        yield from _paced(messages * script.get("repeat", 1), script.get("pause", 0), script.get("stall_after"),
                          context)
        if not context.is_active():
            return
    else:
        for _ in range(script.get("repeat", 1)):
            yield from messages
    if code:
        context.abort(grpc.StatusCode(_status_of(code)), script.get("details", ""))


def _status_of(code):
    return next(s.value for s in grpc.StatusCode if s.value[0] == code)


class _Handler(grpc.GenericRpcHandler):
    def service(self, details):
        path = details.method
        if path.startswith("/test.Control/"):
            return grpc.unary_unary_rpc_method_handler(lambda body, _ctx: _control(path, body))
        return grpc.unary_stream_rpc_method_handler(lambda request, ctx: _answer(path, request, ctx))


def main(argv):
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=8), handlers=[_Handler()])
    if len(argv) == 4 and argv[1] == "--tls":
        with open(argv[2], "rb") as cert, open(argv[3], "rb") as key:
            credentials = grpc.ssl_server_credentials([(key.read(), cert.read())])
        port = server.add_secure_port("127.0.0.1:0", credentials)
    else:
        port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    print(port, flush=True)
    sys.stdin.buffer.read()
    os._exit(0)


if __name__ == "__main__":
    main(sys.argv)
