"""The hostile TIFFs both tables of worst cases build, and the measure of one run of a tool.

As a module (the scripts put this folder on PYTHONPATH): tiff(...) and SHARED_PROFILE.
As a command:
  hostile_files.py run COMMAND [ARG...]
prints one line: the exit code, the run's peak memory in KB, its processor time (user and system)
in milliseconds, then what it wrote on standard output and standard error, each newline a space.
"""
import os
import struct
import subprocess
import sys
import tempfile

# The value many pages of a test share: 40 KB. libtiff allocates a directory's values afresh each
# time it reads one, and a larger value costs that allocation's page faults at every page (200 KB
# cost 2.7 ms a page here), which measures libtiff, not the reader; a copy of it a page (3000 pages:
# 120 MB) is still far above the tables' bounds.
SHARED_PROFILE = bytes(range(256)) * 160


def tiff(pages, shared=b'', w=1, h=1, pixels=b'\x80'):
    """Little-endian pages of w x h grey, each with the same pixels and, when given, one value (tag
    34675) that all of them point at, chained in order; the file and its directories' offsets."""
    body = bytearray(b'II*\0\0\0\0\0')
    pix_at = len(body)
    body += pixels
    shared_at = len(body)
    body += shared
    if len(body) % 2:
        body += b'\0'
    offsets = []
    for _ in range(pages):
        entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, pix_at), (278, 4, 1, h), (279, 4, 1, len(pixels))]
        if shared:
            entries.append((34675, 7, len(shared), shared_at))
        offsets.append(len(body))
        body += struct.pack('<H', len(entries))
        for tag, kind, count, value in entries:
            packed = struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
            body += struct.pack('<HHI', tag, kind, count) + packed
        body += b'\0\0\0\0'
    for a, b in zip(offsets, offsets[1:]):
        struct.pack_into('<I', body, a + 2 + 12 * struct.unpack_from('<H', body, a)[0], b)
    struct.pack_into('<I', body, 4, offsets[0])
    return bytes(body), offsets


def run(command):
    """The exit code, peak KB, processor milliseconds and output of one run of `command`."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        # The usage of this child alone (and what it waited for), not of every child of this
        # process: a python3 started through a version manager's shim comes with the shim's own
        # children's time already counted in RUSAGE_CHILDREN.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        said = (out.read() + err.read()).decode('utf-8', 'replace')
    return child.returncode, usage.ru_maxrss, round((usage.ru_utime + usage.ru_stime) * 1000), said


if __name__ == '__main__':
    if len(sys.argv) < 3 or sys.argv[1] != 'run':
        sys.exit(__doc__)
    code, peak_kb, cpu_ms, said = run(sys.argv[2:])
    print(code, peak_kb, cpu_ms, said.replace('\r', '').replace('\n', ' '))
