"""The exchange a user would otherwise write with pyserial: send the
request, readline() the reply. Run by gyrotap_bench against its device.

    pyserial_peer.py PORT COUNT

Prints the wall and CPU microseconds per exchange, averaged over COUNT
exchanges after a warm-up.
"""
import sys
import time

import serial

WARM_UP = 200
REQUEST = b"7\r\n"
REPLY_LENGTH = 14


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    port = serial.Serial(path, 115200, timeout=1)
    for _ in range(WARM_UP):
        port.write(REQUEST)
        port.readline()
    wall = time.perf_counter()
    cpu = time.process_time()
    for _ in range(count):
        port.write(REQUEST)
        if len(port.readline()) != REPLY_LENGTH:
            sys.exit("short reply")
    wall = time.perf_counter() - wall
    cpu = time.process_time() - cpu
    port.close()
    print("%.6f %.6f" % (wall / count * 1e6, cpu / count * 1e6))


if __name__ == "__main__":
    main()
