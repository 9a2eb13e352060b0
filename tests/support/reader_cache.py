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
import subprocess
import sys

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
    return outputs([args], image, run)[0]


def _keep(kept, out):
    # Tests run in parallel: written aside, then renamed into place.
    os.makedirs(os.path.dirname(kept), exist_ok=True)
    aside = '%s.%d' % (kept, os.getpid())
    with open(aside, 'wb') as f:
        f.write(out)
    os.replace(aside, kept)


def _batch_answers(requests):
    """tsk_batch's answers to the requests, in order, as (status, bytes), or
    None where it is not built, fails, or its first answer from a reader is
    not the reader's own."""
    batch = shutil.which('tsk_batch')
    if not batch:
        return None
    stdin = bytearray()
    for request in requests:
        stdin += b'%d\n' % len(request)
        for a in request:
            a = os.fsencode(a)
            stdin += b'%d\n' % len(a) + a
    done = subprocess.run([batch], input=bytes(stdin), stdout=subprocess.PIPE, check=False)
    if done.returncode != 0:
        return None
    answers, at, data = [], 0, done.stdout
    while at < len(data) and len(answers) < len(requests):
        eol = data.find(b'\n', at)
        if eol < 0:
            return None
        try:
            status, length = (int(x) for x in data[at:eol].split())
        except ValueError:
            return None
        answers.append((status, data[eol + 1:eol + 1 + length]))
        at = eol + 1 + length
    if len(answers) != len(requests) or at != len(data):
        return None
    checked = set()
    for request, (status, out) in zip(requests, answers):
        if status != 0 or request[0] in checked:
            continue
        checked.add(request[0])
        real = subprocess.run(request, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        if real.returncode != 0 or real.stdout != out:
            sys.stderr.write('note: tsk_batch differs from %s here; each request runs the reader\n' % request[0])
            return None
    return answers


def outputs(requests, image, run):
    """output() of each request (a list: the reader, then its arguments), in
    order. Those the store does not hold yet go to tsk_batch where it is
    built, as run_readers_cached of tests/support/test_support.h does: it
    answers sleuthkit's istat, icat and ifind in one process, by the library
    calls those readers make; what it does not answer runs the reader."""
    results, kept, missing = [None] * len(requests), [None] * len(requests), []
    for i, request in enumerate(requests):
        folder = _folder(image, request[0])
        kept[i] = os.path.join(folder, _name(request, image)) if folder else None
        if kept[i] and os.path.exists(kept[i]):
            with open(kept[i], 'rb') as f:
                results[i] = f.read()
        else:
            missing.append(i)
    answers = _batch_answers([requests[i] for i in missing]) if len(missing) > 1 else None
    for k, i in enumerate(missing):
        if answers and answers[k][0] == 0:
            status, out = answers[k]
        else:
            status, out = run(requests[i])
        if kept[i] and status == 0:
            _keep(kept[i], out)
        results[i] = out
    return results
