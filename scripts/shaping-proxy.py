#!/usr/bin/env python3
"""A TCP proxy on loopback that behaves like a slow link: each direction delays every byte by a
fixed one-way time and lets through at most a given rate, all connections sharing it, as they
share a home line. It counts the bytes that go each way.

    scripts/shaping-proxy.py --target 8443 --delay-ms 20 --rate-kbit 2000 --stats /tmp/link.json

The first line on standard output is the port it listens on (127.0.0.1 only). The stats file is
rewritten a few times a second: {"up": bytes to the service, "down": bytes from it,
"connections": connections accepted}.
"""
import argparse
import json
import os
import queue
import socket
import sys
import threading
import time

CHUNK = 4096
# Chunks a direction of a connection may hold in flight before it stops reading, so that the
# sender feels the slow link through TCP as it would through a router's buffer.
QUEUED_CHUNKS = 32


class Link:
    """One direction of the line: a delay and a rate shared by every connection."""

    def __init__(self, delay_seconds, rate_bytes_per_second):
        self.delay = delay_seconds
        self.rate = rate_bytes_per_second
        self.lock = threading.Lock()
        self.free_at = 0.0
        self.bytes = 0

    def schedule(self, size):
        """When a chunk read now arrives at the other end."""
        with self.lock:
            self.bytes += size
            now = time.monotonic()
            start = max(now, self.free_at)
            self.free_at = start + (size / self.rate if self.rate > 0 else 0.0)
            return self.free_at + self.delay


def pump(source, target, link):
    """Carries one direction of a connection: a reader that schedules, a writer that delivers."""
    chunks = queue.Queue(maxsize=QUEUED_CHUNKS)

    def deliver():
        try:
            while True:
                item = chunks.get()
                if item is None:
                    target.shutdown(socket.SHUT_WR)
                    return
                due, data = item
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                target.sendall(data)
        except OSError:
            for end in (source, target):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    writer = threading.Thread(target=deliver, daemon=True)
    writer.start()
    try:
        while True:
            data = source.recv(CHUNK)
            if not data:
                break
            chunks.put((link.schedule(len(data)), data))
    except OSError:
        pass
    chunks.put(None)
    writer.join()


def serve(client, target_port, up, down):
    try:
        service = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    for end in (client, service):
        end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    upward = threading.Thread(target=pump, args=(client, service, up), daemon=True)
    upward.start()
    pump(service, client, down)
    upward.join()
    client.close()
    service.close()


def write_stats(path, up, down, counter):
    while True:
        temporary = path + ".new"
        with open(temporary, "w") as stats:
            json.dump({"up": up.bytes, "down": down.bytes, "connections": counter[0]}, stats)
        os.replace(temporary, path)
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target", type=int, required=True, help="service port on 127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0: any free one")
    parser.add_argument("--delay-ms", type=float, default=0, help="one-way delay, each direction")
    parser.add_argument("--rate-kbit", type=float, default=0,
                        help="rate cap in kbit/s, each direction; 0: none")
    parser.add_argument("--stats", help="file to keep the byte counts in")
    options = parser.parse_args()

    rate = options.rate_kbit * 1000 / 8
    up = Link(options.delay_ms / 1000, rate)
    down = Link(options.delay_ms / 1000, rate)
    counter = [0]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    if options.stats:
        threading.Thread(target=write_stats, args=(options.stats, up, down, counter),
                         daemon=True).start()
    while True:
        client, _ = listener.accept()
        counter[0] += 1
        threading.Thread(target=serve, args=(client, options.target, up, down),
                         daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
