"""Photo preparation as a plain Pillow program would do it: the benchmark's peer.

Usage: ladder_pillow.py [--cap KEY] PHOTO...  For each photo and each cap (1, 2, 3 MB, or only
KEY) it turns the photo
upright by its EXIF orientation, then fits it under the cap with the quality ladder, the six
Lanczos downscales and the last resort, and prints
"ITEM photo cap rung width height cpu_s wall_s" (rung -1: already within the cap).
"""
import io
import sys
import time

from PIL import Image, ImageOps

CAPS = [("1mb", 1048576), ("2mb", 2097152), ("3mb", 3145728)]
QUALITIES = [88, 82, 75, 68, 60]


def apply_exif_orientation(data):
    try:
        image = Image.open(io.BytesIO(data))
        try:
            orientation = int(image.getexif().get(274, 1) or 1)
        except (TypeError, ValueError):
            orientation = 1
        if orientation == 1:
            return data
        upright = ImageOps.exif_transpose(image)
        if upright is None:
            return data
        out = io.BytesIO()
        upright.convert("RGB").save(out, "JPEG", quality=95, optimize=True)
        return out.getvalue()
    except Exception:
        return data


def encode(image, quality):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def resize_to_cap(data, cap):
    """Returns (bytes, rung, width, height), rungs numbered in the order they are tried."""
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode in ("RGBA", "P"):
        image = image.convert("RGB")
    width, height = image.size
    for rung, quality in enumerate(QUALITIES):
        out = encode(image, quality)
        if len(out) <= cap:
            return out, rung, width, height
    factor = 0.85
    resized = image
    for step in range(6):
        size = (max(1, int(width * factor)), max(1, int(height * factor)))
        resized = image.resize(size, Image.LANCZOS)
        out = encode(resized, 75)
        if len(out) <= cap:
            return out, len(QUALITIES) + step, size[0], size[1]
        factor *= 0.85
    return encode(resized, 60), len(QUALITIES) + 6, resized.size[0], resized.size[1]


def main(args):
    caps = CAPS
    if args[:1] == ["--cap"]:
        caps = [(key, cap) for key, cap in CAPS if key == args[1]]
        args = args[2:]
    for path in args:
        for key, cap in caps:
            cpu0, wall0 = time.process_time(), time.perf_counter()
            with open(path, "rb") as f:
                data = f.read()
            data = apply_exif_orientation(data)
            rung, width, height = -1, 0, 0
            if len(data) > cap:
                data, rung, width, height = resize_to_cap(data, cap)
            print("ITEM %s %s %d %d %d %.4f %.4f" % (path, key, rung, width, height,
                                                     time.process_time() - cpu0,
                                                     time.perf_counter() - wall0), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
