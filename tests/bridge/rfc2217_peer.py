#!/usr/bin/env python3
"""Peers for the bridge tests, both from python3-serial (pyserial):

  rfc2217_peer.py server HOST PORT
      An RFC 2217 server: pyserial's PortManager serving one end of a pseudo-terminal whose
      other end echoes every byte (a device with a loopback plug on its serial port). Prints
      "listening" once it accepts connections, then PortManager's log lines ("set baud rate:
      57600", ...) as they come, one connection after another.

  rfc2217_peer.py app DEVICE BAUD BYTESIZE PARITY STOPBITS SIZE
      An application: opens DEVICE with pyserial, sets the line, writes SIZE random bytes while
      reading the echo, and prints "identical SIZE" or where the echo differs.
"""
import errno
import logging
import os
import random
import socket
import sys
import termios
import threading
import time

import serial
import serial.rfc2217


class PtyLine(serial.Serial):
    """A serial port on a pseudo-terminal, which has no modem lines to read: they read as off
    (pyserial would raise on the ioctl, and PortManager reports them when a client arrives)."""

    cts = property(lambda self: False)
    dsr = property(lambda self: False)
    ri = property(lambda self: False)
    cd = property(lambda self: False)

    def _update_dtr_state(self):
        pass  # no pins to drive either

    def _update_rts_state(self):
        pass

    def _reconfigure_port(self, force_update=False):
        # A pseudo-terminal keeps no parity: the kernel refuses a change of the parity alone
        # (EINVAL). The port still records what it was set to, which is what PortManager
        # reports back.
        try:
            super()._reconfigure_port(force_update)
        except termios.error as error:
            if error.args[0] != errno.EINVAL:
                raise


def server(host, port):
    log = logging.getLogger("rfc2217")
    log.setLevel(logging.INFO)
    handler = logging.StreamHandler(sys.stdout)
    handler.setFormatter(logging.Formatter("%(message)s"))
    log.addHandler(handler)

    # The serial line: pyserial opens the slave; the master end echoes.
    master, slave = os.openpty()
    port_name = os.ttyname(slave)
    line = PtyLine(port_name, timeout=0.05)

    def echo():
        while True:
            data = os.read(master, 65536)
            view = memoryview(data)
            while view:
                view = view[os.write(master, view):]

    threading.Thread(target=echo, daemon=True).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(1)
    print("listening", flush=True)

    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        lock = threading.Lock()

        class Connection:
            def write(self, data):
                with lock:
                    client.sendall(data)

        manager = serial.rfc2217.PortManager(line, Connection(), logger=log)
        alive = [True]

        def line_to_network():
            while alive[0]:
                data = line.read(line.in_waiting or 1)
                if data:
                    try:
                        Connection().write(b"".join(manager.escape(data)))
                    except OSError:
                        break

        reader = threading.Thread(target=line_to_network, daemon=True)
        reader.start()
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                line.write(b"".join(manager.filter(data)))
        except OSError:
            pass
        alive[0] = False
        reader.join()
        client.close()
        print("client left", flush=True)


def app(device, baud, bytesize, parity, stopbits, size):
    port = serial.Serial(device, baudrate=baud, bytesize=bytesize, parity=parity,
                         stopbits=stopbits, timeout=0.5)
    data = random.Random(2217).randbytes(size)
    received = bytearray()

    def writer():
        for start in range(0, size, 4096):
            port.write(data[start:start + 4096])

    # A writer stuck on a full device (nothing comes back) must not keep the program alive.
    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    deadline = time.monotonic() + 90
    while len(received) < size and time.monotonic() < deadline:
        received += port.read(min(65536, size - len(received)))
    thread.join(timeout=5)
    if bytes(received) == data and not thread.is_alive():
        port.close()
        print("identical", size, flush=True)
        return 0
    at = next((i for i, (a, b) in enumerate(zip(received, data)) if a != b), len(received))
    print("differ: %d of %d bytes came back, first difference at %d" % (len(received), size, at),
          flush=True)
    os._exit(1)


if __name__ == "__main__":
    if sys.argv[1] == "server":
        server(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(app(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5],
                     float(sys.argv[6]) if "." in sys.argv[6] else int(sys.argv[6]),
                     int(sys.argv[7])))
