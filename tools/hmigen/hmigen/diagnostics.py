"""What every generator shares: where a fault is, the one error type, reading
inputs and writing outputs."""
import os
import sys
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional


@dataclass(frozen=True)
class Where:
    """A place in an input file: its path and, where known, the line."""
    path: str
    line: Optional[int] = None

    def error(self, text: str) -> "GenError":
        return GenError(self, text)


class GenError(Exception):
    """A fault of an input: reported as FILE:LINE: error: TEXT (FILE: error:
    TEXT when it belongs to no line) and exit code 1."""

    def __init__(self, where: Where, text: str):
        super().__init__(text)
        self.where = where
        self.text = text

    def __str__(self) -> str:
        if self.where.line is None:
            return "%s: error: %s" % (self.where.path, self.text)
        return "%s:%d: error: %s" % (self.where.path, self.where.line, self.text)


def read_text(path: str) -> str:
    """An input as UTF-8 text; bytes that are no UTF-8 are a fault of the file."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Where(path).error(str(e))


def write_if_changed(path: str, text: str) -> None:
    """Writes 'text' unless the file holds it already: an unchanged output
    keeps its time, so nothing that depends on it is rebuilt."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def write_outputs(outdir: str, files: Dict[str, str]) -> None:
    """Every output of a run into 'outdir', once all of them are made."""
    os.makedirs(outdir, exist_ok=True)
    for name, text in files.items():
        write_if_changed(os.path.join(outdir, name), text)


def run(generate: Callable[..., None], args: List[str], usage: str) -> int:
    """Runs a generator over its command-line arguments (usage: the command
    and the names of its arguments): exit code 0; 1 for a fault of an input
    or an unreadable or unwritable file (one line on stderr, never a
    traceback); 2 for a wrong number of arguments."""
    if len(args) != len(usage.split()) - 2:
        sys.stderr.write("usage: %s\n" % usage)
        return 2
    try:
        generate(*args)
    except GenError as e:
        sys.stderr.write("%s\n" % e)
        return 1
    except OSError as e:
        sys.stderr.write("%s: error: %s\n" % (e.filename or args[0], e.strerror or e))
        return 1
    return 0
