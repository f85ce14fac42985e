"""The files a line database test's programs work on."""

import os
import tempfile


def make_scratch(prefix, image_bytes):
    """A scratch folder holding a bootloader image and a firmware image of image_bytes bytes:
    (folder, bootloader, firmware). The caller removes the folder."""
    work = tempfile.mkdtemp(prefix=prefix)
    boot = os.path.join(work, "kestrobin.sdb")
    with open(boot, "wb") as f:
        f.write(os.urandom(4096))
    image = os.path.join(work, "fw.spb")
    with open(image, "wb") as f:
        f.write(b"\xff" * image_bytes)
    return work, boot, image
