#!/usr/bin/env python3
"""Writes the CP932 tables the WebAssembly build converts with.

The WebAssembly C library has no CP932 converter. So that the module
prints exactly what the native program prints, the tables are taken from
the converter the native program uses, this system's iconv, at build time.

    make_cp932_table.py OUTPUT.inc
"""
import ctypes
import ctypes.util
import os
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
FAILED = ctypes.c_size_t(-1).value


def converter(to, source):
    handle = libc.iconv_open(to.encode(), source.encode())
    if handle is None or handle == FAILED:
        sys.exit(f"this system's iconv cannot convert {source} to {to}")
    return handle


def convert(handle, data):
    """The whole of data converted, or None when iconv refuses it."""
    libc.iconv(handle, None, None, None, None)
    source = ctypes.create_string_buffer(data, len(data))
    out = ctypes.create_string_buffer(16)
    src = ctypes.c_char_p(ctypes.addressof(source))
    src_left = ctypes.c_size_t(len(data))
    dst = ctypes.c_char_p(ctypes.addressof(out))
    dst_left = ctypes.c_size_t(16)
    result = libc.iconv(handle, ctypes.byref(src), ctypes.byref(src_left), ctypes.byref(dst), ctypes.byref(dst_left))
    if result == FAILED or src_left.value != 0:
        return None
    return out.raw[:16 - dst_left.value]


def main():
    decoder = converter("UTF-8", "CP932")
    encoder = converter("CP932", "UTF-8")
    decoded = []  # (CP932 code, code point)
    for code in list(range(0x100)) + [(lead << 8) | trail for lead in range(0x81, 0x100) for trail in range(0x40, 0x100)]:
        data = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        text = convert(decoder, data)
        if text is not None and len(text.decode("utf-8")) == 1:
            decoded.append((code, ord(text.decode("utf-8"))))
    encoded = []  # (code point, CP932 code)
    for point in range(0x110000):
        if 0xD800 <= point <= 0xDFFF:
            continue
        data = convert(encoder, chr(point).encode("utf-8"))
        if data is not None and 1 <= len(data) <= 2:
            encoded.append((point, int.from_bytes(data, "big")))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "w") as out:
        out.write("// Made by tools/make_cp932_table.py from this system's iconv.\n")
        out.write("constexpr Cp932Pair CP932_TO_UNICODE[] = {\n")
        out.writelines(f"    {{0x{code:X}, 0x{point:X}}},\n" for code, point in decoded)
        out.write("};\nconstexpr Cp932Pair UNICODE_TO_CP932[] = {\n")
        out.writelines(f"    {{0x{point:X}, 0x{code:X}}},\n" for point, code in encoded)
        out.write("};\n")


main()
