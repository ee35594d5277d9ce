#!/usr/bin/env python3
"""An object-storage stand-in for tests: an HTTPS server on 127.0.0.1 with a
throwaway certificate authority made by openssl when it starts, answering each
request path as the test scripted it and recording every request it gets.

Usage: stand_in.py --domain .example.com [--host NAME ...]

The certificate names the storage hosts of the domain ("s3<domain>",
"*.s3<domain>", "s3.<region><domain>", "*.s3.<region><domain>" for a few
regions) and every --host given. Once it listens it prints one JSON line,
{"port": N, "ca": "<CA certificate file>"}, and then reads JSON lines on
standard input, answering each with one JSON line:

  {"op": "answer", "path": P, "answer": A}  the answer to requests for P
      A: {"head": status line and headers, each ending in CRLF (the blank
          line is added), "body": text (sent as Latin-1) or "bodySize": N
          (N bytes of "x"), "keepAlive": bool (keep the connection open after
          the answer until the client closes it; else "Connection: close" is
          added), "readBody": bool (default true: read the request body
          before answering), "stall": bool (send the head and then nothing,
          until the client closes), "pace": seconds (send the body one byte
          at a time, this long apart)}
  {"op": "requests"}  -> {"connections": N, "requests": [...]} once no
      connection is still being served (10 s at most; at once with
      "settled": false); each request is
      {"method", "target", "version", "headers": [[name, value], ...] in
      arrival order, "bodyLength", "bodySha256", "body" (Base64, bodies up to
      1 MiB only), "sent" (body bytes of the answer that went out),
      "complete" (the whole answer went out)}
  {"op": "reset"}  forgets the answers and the records.

An unscripted path is answered 200 with no body for PUT and 404 otherwise.
The end of standard input, SIGTERM or SIGINT stops it; its folder goes with it.
"""

import argparse
import base64
import hashlib
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

REGIONS = ("us-east-1", "eu-west-1")
BODY_KEPT = 1 << 20
CHUNK = 64 * 1024


def make_certificates(folder, names):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *curve, "-keyout", ca_key, "-out", ca_cert, "-days", "2",
        "-subj", "/CN=Throwaway object-store test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *curve, "-keyout", key, "-out", csr, "-subj", "/CN=object-store stand-in")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        f.write("subjectAltName=" + ",".join("DNS:" + n for n in names) + "\n")
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)
    return ca_cert, cert, key


class Store:
    def __init__(self):
        self.lock = threading.Condition()
        self.answers = {}
        self.requests = []
        self.connections = 0
        self.active = 0

    def answer_for(self, method, path):
        with self.lock:
            if path in self.answers:
                return dict(self.answers[path])
        if method == "PUT":
            return {"head": "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"}
        return {"head": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"}


def read_head(conn, buffer):
    while b"\r\n\r\n" not in buffer:
        data = conn.recv(CHUNK)
        if not data:
            return None, buffer
        buffer += data
    head, rest = buffer.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def read_exact(conn, buffer, length):
    buffer = bytearray(buffer)
    while len(buffer) < length:
        data = conn.recv(CHUNK)
        if not data:
            break
        buffer += data
    return bytes(buffer[:length]), bytes(buffer[length:])


def read_chunked(conn, buffer):
    body = b""
    while True:
        while b"\r\n" not in buffer:
            data = conn.recv(CHUNK)
            if not data:
                return body, b""
            buffer += data
        line, buffer = buffer.split(b"\r\n", 1)
        size = int(line.split(b";")[0], 16)
        piece, buffer = read_exact(conn, buffer, size + 2)
        body += piece[:size]
        if size == 0:
            return body, buffer


def send_all(conn, data):
    try:
        conn.sendall(data)
        return True
    except OSError:
        return False


def serve(store, conn):
    record = None
    try:
        head, rest = read_head(conn, b"")
        if head is None:
            return
        lines = head.split("\r\n")
        method, target, version = (lines[0].split(" ") + ["", ""])[:3]
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append([name, value.strip(" \t")])
        lowered = {n.lower(): v for n, v in headers}
        path = target.split("?", 1)[0]
        answer = store.answer_for(method, path)
        body = b""
        if answer.get("readBody", True):
            if "content-length" in lowered:
                body, rest = read_exact(conn, rest, int(lowered["content-length"]))
            elif lowered.get("transfer-encoding", "").lower() == "chunked":
                body, rest = read_chunked(conn, rest)
        record = {"method": method, "target": target, "version": version, "headers": headers,
                  "bodyLength": len(body), "bodySha256": hashlib.sha256(body).hexdigest(),
                  "sent": 0, "complete": False}
        if len(body) <= BODY_KEPT:
            record["body"] = base64.b64encode(body).decode("ascii")
        with store.lock:
            store.requests.append(record)

        keep_alive = answer.get("keepAlive", False)
        if not send_all(conn, (answer["head"] + ("\r\n" if keep_alive else "Connection: close\r\n\r\n"))
                        .encode("latin-1")):
            return
        if answer.get("stall", False):
            conn.settimeout(None)
            while conn.recv(CHUNK):
                pass
            return
        if answer.get("pace"):
            payload = answer["body"].encode("latin-1") if "body" in answer else b"x" * answer.get("bodySize", 0)
            for i in range(len(payload)):
                if not send_all(conn, payload[i:i + 1]):
                    return
                record["sent"] += 1
                time.sleep(answer["pace"])
        elif "body" in answer:
            payload = answer["body"].encode("latin-1")
            if not send_all(conn, payload):
                return
            record["sent"] = len(payload)
        else:
            left = answer.get("bodySize", 0)
            block = b"x" * CHUNK
            while left > 0:
                n = min(left, CHUNK)
                if not send_all(conn, block[:n]):
                    return
                record["sent"] += n
                left -= n
        record["complete"] = True
        # An answer given before the body was read still takes the rest of the body, so that
        # closing with unread bytes does not reset the connection under the client's answer.
        if keep_alive or not answer.get("readBody", True):
            conn.settimeout(5)
            try:
                while conn.recv(CHUNK):
                    pass
            except OSError:
                pass
    except (OSError, ValueError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass
        with store.lock:
            store.active -= 1
            store.lock.notify_all()


def accept_loop(store, listener, context):
    while True:
        try:
            raw, _ = listener.accept()
        except OSError:
            return
        with store.lock:
            store.connections += 1
            store.active += 1

        def handshake_and_serve(raw=raw):
            try:
                raw.settimeout(30)
                conn = context.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                raw.close()
                with store.lock:
                    store.active -= 1
                    store.lock.notify_all()
                return
            serve(store, conn)

        threading.Thread(target=handshake_and_serve, daemon=True).start()


def control(store, out):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            message = json.loads(line)
            op = message.get("op")
            if op == "answer":
                with store.lock:
                    store.answers[message["path"]] = message["answer"]
                reply = {"ok": True}
            elif op == "requests":
                deadline = time.monotonic() + (10 if message.get("settled", True) else 0)
                with store.lock:
                    while store.active > 0 and time.monotonic() < deadline:
                        store.lock.wait(0.05)
                    reply = {"connections": store.connections, "requests": list(store.requests)}
            elif op == "reset":
                with store.lock:
                    store.answers.clear()
                    store.requests.clear()
                    store.connections = 0
                reply = {"ok": True}
            else:
                reply = {"error": "unknown op"}
        except (ValueError, KeyError, TypeError) as e:
            reply = {"error": str(e)}
        out.write(json.dumps(reply) + "\n")
        out.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domain", required=True)
    parser.add_argument("--host", action="append", default=[])
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="tessaron-object-store-")

    def leave(*_):
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, leave)
    signal.signal(signal.SIGINT, leave)
    try:
        names = ["s3" + args.domain, "*.s3" + args.domain]
        for region in REGIONS:
            names += ["s3." + region + args.domain, "*.s3." + region + args.domain]
        names += args.host
        ca, cert, key = make_certificates(folder, names)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        context.set_alpn_protocols(["http/1.1"])

        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        store = Store()
        threading.Thread(target=accept_loop, args=(store, listener, context), daemon=True).start()
        sys.stdout.write(json.dumps({"port": listener.getsockname()[1], "ca": ca}) + "\n")
        sys.stdout.flush()
        control(store, sys.stdout)
    finally:
        leave()


if __name__ == "__main__":
    main()
