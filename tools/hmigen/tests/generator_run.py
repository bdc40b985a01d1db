"""Running a generator the way the build runs it, on a description a test writes."""
import os
import subprocess
import sys
import tempfile

HMIGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hmigen.py")


def command(generator):
    return [sys.executable, HMIGEN, generator]


def run_generator(generator, text, name, more_inputs=()):
    """Writes 'text' as the description 'name' into a scratch folder and runs
    'hmigen.py GENERATOR' on it (then 'more_inputs') and the folder's out/.
    Returns the exit code, stderr with the description's path given as 'name',
    and whether anything was written."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(text)
        out = os.path.join(d, "out")
        r = subprocess.run(command(generator) + [path] + list(more_inputs) + [out], capture_output=True, text=True)
        made = os.path.isdir(out) and bool(os.listdir(out))
        return r.returncode, r.stderr.replace(path, name), made
