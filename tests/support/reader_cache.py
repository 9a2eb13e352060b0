"""The comparison readers' runs on an image, through the tests' reader store.

The store, its client of tsk_batch and the check of the batch against the
readers are written once, in C++ (tests/support/reader_store.h): this runs
its program, reader_store, found on the tests' PATH, once per set of
requests. Where it is not built, each reader runs itself.
"""
import collections
import os
import shutil
import subprocess

# A reader's run: its status, standard output and standard error. A failure
# is its own result, never an output of its own to compare.
Answer = collections.namedtuple('Answer', 'status out err')


def output(args, image):
    """The run of args (the reader first) on the image, as an Answer."""
    return outputs([args], image)[0]


def outputs(requests, image):
    """output() of each request (a list: the reader, then its arguments), in
    order."""
    store = shutil.which('reader_store')
    if not store:
        return [Answer(*_run(request)) for request in requests]
    stdin = bytearray()
    for request in requests:
        stdin += b'%d\n' % len(request)
        for a in request:
            a = os.fsencode(a)
            stdin += b'%d\n' % len(a) + a
    done = subprocess.run([store, image], input=bytes(stdin), stdout=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise RuntimeError('reader_store failed with status %d' % done.returncode)
    answers, at, data = [], 0, done.stdout
    for _ in requests:
        eol = data.index(b'\n', at)
        status, out_length, err_length = (int(x) for x in data[at:eol].split())
        at = eol + 1
        answers.append(Answer(status, data[at:at + out_length], data[at + out_length:at + out_length + err_length]))
        at += out_length + err_length
    if at != len(data):
        raise RuntimeError('reader_store gave more than was asked')
    return answers


def _run(request):
    try:
        done = subprocess.run(request, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        # As a shell says of a program it could not start.
        return 127, b'', str(e).encode()
    return done.returncode, done.stdout, done.stderr


def mft_file(image, path):
    """The image's $MFT as icat gives it (inode 0), written to path the
    first time it is asked for; path is given back. A failure of icat fails
    the test and leaves no file to be taken for the $MFT."""
    if not os.path.exists(path):
        part = path + '.part'
        with open(part, 'wb') as f:
            subprocess.run(['icat', image, '0'], stdout=f, check=True)
        os.replace(part, path)
    return path
