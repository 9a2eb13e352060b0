"""A comparison reader's output on an image, kept by the tests' shared store.

The store (its folder in VOK_READER_CACHE) is the one run_reader_cached of
tests/support/test_support.h keeps: by the image's MD5 and the reader's other
arguments (and the reader's file), so that tests reading one volume run each
reader once between them.
Only a run that ends with status 0 is kept; images over 256 MiB are not.
"""
import hashlib
import os
import re
import shutil

_digests = {}


def _folder(image, reader):
    root = os.environ.get('VOK_READER_CACHE')
    found = shutil.which(reader)
    if not root or not found or os.path.getsize(image) > (256 << 20):
        return None
    if image not in _digests:
        md5 = hashlib.md5()
        with open(image, 'rb') as f:
            for piece in iter(lambda: f.read(1 << 24), b''):
                md5.update(piece)
        _digests[image] = md5.hexdigest()
    # And by the reader's own file, so that an updated reader runs afresh.
    st = os.stat(found)
    return os.path.join(root, _digests[image], '%s-%d-%d' % (reader, st.st_size, int(st.st_mtime)))


def _name(args, image):
    name = '_'.join('@' if a == image else a for a in args)
    return re.sub(rb'[^A-Za-z0-9._@-]', lambda m: b'%%%02X' % m.group(0)[0], name.encode()).decode()


def output(args, image, run):
    """Standard output of args (the reader first); run(args) gives
    (status, output) when it is not kept yet."""
    folder = _folder(image, args[0])
    kept = os.path.join(folder, _name(args, image)) if folder else None
    if kept and os.path.exists(kept):
        with open(kept, 'rb') as f:
            return f.read()
    status, out = run(args)
    if kept and status == 0:
        os.makedirs(folder, exist_ok=True)
        # Tests run in parallel: written aside, then renamed into place.
        aside = '%s.%d' % (kept, os.getpid())
        with open(aside, 'wb') as f:
            f.write(out)
        os.replace(aside, kept)
    return out
