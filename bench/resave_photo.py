"""Re-saves a photo-like JPEG as a benchmark corpus file, the way cameras and editors write them.

Usage: resave_photo.py BASE OUT WIDTH HEIGHT CONTENT CHROMA QUALITY PROGRESSIVE ORIENTATION
CONTENT "smooth" blows BASE (a small scene) up to WIDTH x HEIGHT with faint sensor noise (sky,
studio backdrop); "photo" keeps BASE as it is. CHROMA is 444, 422 or 420; ORIENTATION 2..8 adds
an EXIF Orientation tag.
"""
import struct
import sys

from PIL import Image, ImageChops

base, out, w, h, content, chroma, q, progressive, orientation = sys.argv[1:]
w, h, q, orientation = int(w), int(h), int(q), int(orientation)
image = Image.open(base).convert("RGB")
if content == "smooth":
    image = image.resize((w, h), Image.BICUBIC)
    noise = Image.effect_noise((w, h), 4).convert("RGB")
    image = ImageChops.add(image, noise, scale=1.0, offset=-128)
exif = b""
if orientation != 1:
    exif = (b"Exif\0\0MM\0\x2a\0\0\0\x08\0\x01" +
            struct.pack(">HHIHH", 274, 3, 1, orientation, 0) + b"\0\0\0\0")
image.save(out, "JPEG", quality=q, subsampling={"444": 0, "422": 1, "420": 2}[chroma],
           progressive=progressive == "1", exif=exif)
