#!/usr/bin/python3
"""The trace console page in headless Chromium against a real `qtxagent --http`,
the sample host (hmihost with the sample plugins, as scripts/run-main.sh starts
them) and real trace client processes.

Checks, in one browser session: the page loads without a console error; a
client's first event is on screen (the time is printed); hex dumps show as hex
and ASCII; the text, /regex/, level, client and scope filters narrow the rows; a
level toggle changes what the host sends (checked in the agent's own --json
output) and shows the level the host acknowledged; "persist" keeps the level
across a host restart; the page reconnects after an agent restart on the same
port; at 20,000 events/s the longest gap between animation frames measured in
the page stays within 100 ms and the DOM stays small; a recording is served in
the same page without steering, and the selection downloads as a recording
that holds exactly the selected rows. Saves a screenshot of the sample host's
page when asked (--screenshot).

Run by the system Python that python3-selenium is installed into. Exit 0:
passed, 1: failed, 77: skipped (no Chromium, chromedriver or selenium).
"""
import argparse
import base64
import json
import os
import re
import secrets
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
CLOCK = "Sample_CSampleClock"  # traces "tick N" once a second at trace level (0x04)
COUNTER = "Sample_CSampleCounter"  # traces "count N (tick N ...)" for every tick
LOAD_RATE = 20000
LOAD_SECONDS = 8
MAX_FRAME_GAP_MS = 100
MAX_DOM_NODES = 4000
TRACE = 0x04


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(what, fn, timeout=20.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("%s: not within %g s" % (what, timeout))
        time.sleep(step)


def stop_process(proc, sig=signal.SIGTERM, timeout=20):
    if proc is None or proc.poll() is not None:
        return proc.returncode if proc else None
    proc.send_signal(sig)
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait(10)


class Agent:
    """A qtxagent --json process; its output is read from a file as it grows
    (the load client's events are only counted)."""

    def __init__(self, exe, run, name, args):
        self.out_path = os.path.join(run, name + ".out")
        self.err_path = os.path.join(run, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([exe, "--json"] + args, stdin=subprocess.PIPE, stdout=out, stderr=err)
        self.pos = 0
        self.rest = b""
        self.lines = []
        self.load_events = 0

    def poll(self):
        with open(self.out_path, "rb") as f:
            f.seek(self.pos)
            data = f.read()
        self.pos += len(data)
        parts = (self.rest + data).split(b"\n")
        self.rest = parts.pop()
        for part in parts:
            if b'"process":"load"' in part and b'"event":"trace"' in part:
                self.load_events += 1
                continue
            try:
                self.lines.append(json.loads(part))
            except ValueError:
                pass
        return self.lines

    def find(self, pred, start=0):
        lines = self.poll()
        for i in range(start, len(lines)):
            if pred(lines[i]):
                return i
        return None

    def wait(self, what, pred, start=0, timeout=20.0):
        """The index of the first line from start on that pred accepts."""
        end = time.monotonic() + timeout
        while True:
            i = self.find(pred, start)
            if i is not None:
                return i
            if time.monotonic() > end:
                raise Failure("%s: not within %g s" % (what, timeout))
            time.sleep(0.05)

    def mark(self):
        return len(self.poll())

    def url(self):
        i = self.wait("the agent's http line", lambda l: l.get("event") == "http")
        return self.lines[i]["text"]

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                return self.proc.wait(15)
            except (OSError, subprocess.TimeoutExpired):
                pass
        return stop_process(self.proc, signal.SIGKILL)


def is_event(line, scope, text_start="", process="hmihost"):
    return (line.get("event") == "trace" and line.get("process") == process and line.get("scope") == scope and
            str(line.get("text", "")).startswith(text_start))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is a PNG")
    return struct.unpack(">II", head[16:24])


class Console:
    """The page in headless Chromium."""

    def __init__(self, profile, log_path):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1280,800"):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER, log_path=log_path), options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)
        # The page as a 1280x800 screen shows it (also the screenshot's size).
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})

    def js(self, expression):
        return self.driver.execute_script("return " + expression)

    def hook(self, name):
        return self.js("window.qtxConsole ? qtxConsole.%s : null" % name)

    def find(self, css, timeout=10):
        """The element, once the page has drawn it."""
        from selenium.webdriver.common.by import By
        found = wait_for("the page shows " + css, lambda: self.driver.find_elements(By.CSS_SELECTOR, css), timeout)
        return found[0]

    def type_filter(self, box_id, text):
        from selenium.webdriver.common.keys import Keys
        box = self.find("#" + box_id)
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        if text:
            box.send_keys(text)

    def counts(self):
        """(held, shown): the events the page holds and the rows that pass its filters, read at once."""
        return tuple(self.js("[qtxConsole.held, qtxConsole.shown]"))

    def all_shown(self):
        held, shown = self.counts()
        return held == shown

    def client(self, process):
        for c in self.js("qtxConsole.clients()"):
            if c["process"] == process:
                return c
        return None

    def scope(self, process, scope):
        return self.js("qtxConsole.scope(%s, %s)" % (json.dumps(process), json.dumps(scope)))

    def rows(self):
        """The rows on screen: [time, client, thread, scope, level, text]."""
        return self.js("qtxConsole.rowTexts()")

    def severe_logs(self):
        return [l for l in self.driver.get_log("browser") if l.get("level") == "SEVERE"]

    def export(self, fmt, with_bytes=False):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "qtxConsole.exportSelection(%s, %s).then(done, (e) => done({error: String(e)}));"
            % (json.dumps(fmt), "true" if with_bytes else "false"))

    def quit(self):
        try:
            self.driver.quit()
        except Exception:  # the browser may be gone already
            pass


class Run:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="qtxconsole.", dir="/tmp")  # a short socket path
        self.sock = os.path.join(self.dir, "agent.sock")
        self.record = os.path.join(self.dir, "record")
        self.store = os.path.join(self.dir, "registry")
        tag = "qtxconsole-%d" % os.getpid()
        self.page = "/%s-page" % tag
        self.lock = "/%s-lock" % tag
        self.env = dict(os.environ, SYSETPAGE_CREATE_LOCK="/%s-create" % tag, QTX_AGENT_DEVICE=self.sock)
        self.agent = None
        self.host = None
        self.host_runs = 0
        self.console = None
        self.others = []
        self.figures = []

    def figure(self, text):
        self.figures.append(text)
        print("figure: " + text, flush=True)

    def page_tool(self, *words):
        p = subprocess.run([self.args.sysetpage, "--page", self.page, "--lock", self.lock] + list(words),
                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return p.returncode, p.stdout.decode("utf-8", "replace")

    def start_agent(self, name, http, extra=()):
        extra = list(extra)
        if "--http-token" not in extra:
            # One token for the whole run, kept in a file as run-main.sh keeps
            # it: an agent started again serves the page's address again.
            token_file = os.path.join(self.dir, "console.token")
            if not os.path.exists(token_file):
                with open(token_file, "w") as f:
                    f.write(secrets.token_hex(16) + "\n")
            extra += ["--http-token-file", token_file]
        self.agent = Agent(self.args.agent, self.dir, name, ["--socket", self.sock, "--http", http] + extra)
        return self.agent.url()

    def start_host(self):
        self.host_runs += 1
        out = open(os.path.join(self.dir, "host%d.out" % self.host_runs), "wb")
        self.host = subprocess.Popen(
            [self.args.host, "--plugins", self.args.plugins, "--store", self.store, "--agent", self.sock,
             "--run-time", "0", "--page", self.page, "--lock", self.lock, "--listen", "0"],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=self.env)
        out.close()

    def start(self, what, argv, stdin=None):
        p = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env)
        self.others.append(p)
        return p

    def cleanup(self, keep=False):
        if self.console:
            self.console.quit()
        for p in self.others:
            stop_process(p, signal.SIGKILL)
        stop_process(self.host)
        if self.agent:
            self.agent.quit()
        self.page_tool("remove")
        if keep:
            print("the run's files are kept in " + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def read_line(proc, timeout):
    """One line of a child's output, waiting at most timeout seconds."""
    end = time.monotonic() + timeout
    data = b""
    fd = proc.stdout.fileno()
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure("no answer from %s within %g s (so far %r)" % (proc.args[0], timeout, data))
        chunk = os.read(fd, 1)
        if not chunk:
            raise Failure("%s ended (exit %s) without an answer" % (proc.args[0], proc.wait()))
        data += chunk
    return data.decode()


# ---- The steps -----------------------------------------------------------

def page_loads(run, url):
    c = run.console
    start = time.monotonic()
    c.driver.get(url)
    wait_for("the page goes live", lambda: c.hook("state") == "live")
    # The page lists a client's scopes and callbacks by itself when it appears.
    host = wait_for("the host's scopes and callbacks in the tree",
                    lambda: (lambda h: h if h and h["live"] and h["scopes"] >= 10 and h["callbacks"] >= 1 else None)(
                        c.client("hmihost")), timeout=30)
    run.figure("page live with the host's %d scopes and %d callbacks %.2f s after loading"
               % (host["scopes"], host["callbacks"], time.monotonic() - start))
    check(c.find('.scope[data-process="hmihost"][data-scope="%s"]' % CLOCK).is_displayed(),
          "the clock's scope is in the tree")


def first_event_on_screen(run):
    c = run.console
    name = "first-%d" % os.getpid()
    marker = "hello from " + name
    c.js("qtxConsole.watch(%s)" % json.dumps(marker))
    started = time.time() * 1000
    client = run.start("e2e client", [run.args.client, name])
    seen = wait_for("the new client's first event on screen",
                    lambda: (lambda s: s if s and s["shown"] else None)(c.js("qtxConsole.seen(%s)" % json.dumps(marker))),
                    timeout=15)
    run.figure("first event of a new client on screen %.0f ms after the client started, %.0f ms after the agent "
               "received it" % (seen["shown"] - started, seen["shown"] - seen["agentMicros"] / 1000.0))
    # Its hex dump as hex and ASCII, its error and warning by kind.
    rows = wait_for("the client's hex, error and warning rows",
                    lambda: (lambda r: r if sum(1 for x in r if x[1] == name) >= 4 else None)(c.rows()))
    mine = {x[4]: x[5] for x in rows if x[1] == name}
    check(mine.get("hex") == "01 02 ab  ...", "the hex dump as hex and ASCII (got %r)" % mine.get("hex"))
    check(mine.get("error") == "error 7" and mine.get("warning") == "warning 8",
          "error and warning rows (got %r)" % mine)
    # Its callback, called from the tree: it adds its arguments and
    # increments each byte of its data.
    echo = '.callback[data-process="%s"][data-callback="E2E_Echo"]' % name
    for field, value in (("a1", "2"), ("a2", "3"), ("data", "01ff")):
        box = c.find(echo + " input." + field)
        box.clear()
        box.send_keys(value)
    mark = run.agent.mark()
    c.find(echo + " button.call").click()
    result = run.agent.wait("the callback's result", lambda l: l.get("event") == "result" and l.get("process") == name,
                            start=mark)
    line = run.agent.lines[result]
    check((line.get("result1"), line.get("result2"), line.get("text")) == (5, 2, "02 00"),
          "the call's result (%r)" % line)
    wait_for("the page shows the call's result",
             lambda: c.find(echo + " .result").text == "5 2 [02 00]")
    stop_process(client, signal.SIGKILL)
    return name


def filters_narrow(run, client_name):
    from selenium.webdriver.support.ui import Select
    c = run.console
    wait_for("every held event shown without a filter", c.all_shown, timeout=10)

    def narrowed(pred, what):
        def ok():
            rows = c.rows()
            held, shown = c.counts()
            if rows and 0 < shown < held and all(pred(r) for r in rows):
                return (shown, held)
            return None
        return wait_for("the rows narrowed to " + what, ok, timeout=10)

    cases = [
        ("filter", "TICK ", lambda r: "tick " in r[5].lower() or "tick " in r[3].lower(), "text 'TICK '"),
        ("filter", r"/^tick \d+$/", lambda r: re.match(r"^tick \d+$", r[5]) and r[3] == CLOCK, "/^tick \\d+$/"),
        ("scope-filter", COUNTER, lambda r: r[3] == COUNTER, "the counter's scope"),
        ("scope-filter", "Sample_*", lambda r: r[3].startswith("Sample_"), "scopes Sample_*"),
    ]
    for box, text, pred, what in cases:
        c.type_filter(box, text)
        shown, held = narrowed(pred, what)
        print("filter %s: %d of %d rows" % (what, shown, held), flush=True)
        c.type_filter(box, "")
        wait_for("all rows back after " + what, c.all_shown, timeout=10)
    # The level filter: trace off leaves the e2e client's hex, error and warning.
    trace_box = c.find('#levels input[data-bit="4"]')
    trace_box.click()
    narrowed(lambda r: r[4] != "trace", "no trace rows")
    trace_box.click()
    select = Select(c.find("#client-filter"))
    wait_for("the client filter lists the e2e client",
             lambda: client_name in [o.get_attribute("value") for o in select.options])
    select.select_by_value(client_name)
    narrowed(lambda r: r[1] == client_name, "the e2e client")
    select.select_by_value("")
    wait_for("all rows back", c.all_shown, timeout=10)


def toggle_trace_bit(run, expect_level):
    """Clicks the clock's trace toggle; returns the index of the agent's level line."""
    c = run.console
    mark = run.agent.mark()
    c.find('.scope[data-process="hmihost"][data-scope="%s"] .bit[data-bit="%d"]' % (CLOCK, TRACE)).click()
    ack = run.agent.wait("the host acknowledges the clock's level 0x%02x" % expect_level,
                         lambda l: l.get("event") == "level" and l.get("scope") == CLOCK, start=mark)
    check(run.agent.lines[ack].get("level") == expect_level,
          "the acknowledged level is 0x%02x (got %r)" % (expect_level, run.agent.lines[ack]))
    wait_for("the page shows the acknowledged level 0x%02x" % expect_level,
             lambda: c.scope("hmihost", CLOCK) == {"level": expect_level, "pending": None})
    on = "on" in c.find('.scope[data-process="hmihost"][data-scope="%s"] .bit[data-bit="%d"]'
                        % (CLOCK, TRACE)).get_attribute("class").split()
    check(on == bool(expect_level & TRACE), "the toggle shows the acknowledged bit")
    return ack


def no_ticks_while_counting(run, start, what):
    """After line start, two counts of ticks come and no tick of the clock."""
    a = run.agent
    wait_for("two ticks counted " + what,
             lambda: sum(1 for l in a.poll()[start:] if is_event(l, COUNTER, "count ")) >= 2, timeout=20)
    ticks = [l for l in a.lines[start:] if is_event(l, CLOCK, "tick ")]
    check(not ticks, "the clock sends no tick %s (got %r)" % (what, ticks[:2]))


def level_toggle_and_persist(run):
    c = run.console
    a = run.agent
    wait_for("the clock's level 0x34 in the tree", lambda: c.scope("hmihost", CLOCK) == {"level": 0x34, "pending": None})
    check(a.find(lambda l: is_event(l, CLOCK, "tick ")) is not None, "the clock ticks before the toggle")
    ack = toggle_trace_bit(run, 0x30)
    no_ticks_while_counting(run, ack, "after its trace bit went off")

    mark = a.mark()
    c.find('.client[data-process="hmihost"] .persist').click()
    stored = a.wait("the host stores its levels",
                    lambda l: l.get("event") == "persisted" and l.get("process") == "hmihost", start=mark)
    check(a.lines[stored].get("text") == "levels stored", "persisted: levels stored (%r)" % a.lines[stored])
    wait_for("the page shows the levels stored", lambda: c.client("hmihost")["persist"] == "levels stored")

    # The host again: the level it starts with is the one persisted.
    check(stop_process(run.host) == 0, "the host stops cleanly")
    wait_for("the page shows the host gone", lambda: not c.client("hmihost")["live"])
    mark = a.mark()
    run.start_host()
    # The page asks for the scopes when the host connects and again soon
    # after (its plugins' scopes come as their libraries load); a loaded
    # machine may load them later still: then the user asks again.
    clock_listed = lambda l: l.get("event") == "scope" and l.get("process") == "hmihost" and l.get("scope") == CLOCK
    try:
        listed = a.wait("the page lists the restarted host's scopes", clock_listed, start=mark, timeout=15)
    except Failure:
        print("the clock's scope came after the page's own lists: asking again", flush=True)
        c.find('.client[data-process="hmihost"] .relist').click()
        listed = a.wait("the page lists the restarted host's scopes", clock_listed, start=mark, timeout=30)
    check(a.lines[listed].get("level") == 0x30, "the clock's persisted level 0x30 after the restart (got %r)"
          % a.lines[listed])
    wait_for("the tree shows the restarted host's level", lambda: c.scope("hmihost", CLOCK) == {"level": 0x30,
                                                                                                "pending": None})
    no_ticks_while_counting(run, listed, "after the host's restart")
    ack = toggle_trace_bit(run, 0x34)
    a.wait("ticks again after the trace bit went on", lambda l: is_event(l, CLOCK, "tick "), start=ack, timeout=20)


def screenshot(run, path):
    c = run.console
    wait_for("rows on screen", lambda: len(c.rows()) >= 10)
    wait_for("rates drawn", lambda: c.js("document.querySelectorAll('#noisy-table tbody tr:not([hidden])').length") >= 3,
             timeout=10)
    # The sample's own scopes in the tree, one event in the detail pane.
    c.type_filter("tree-search", "Sample_")
    wait_for("the tree narrowed to the sample's scopes",
             lambda: c.js("document.querySelectorAll('#tree .scope').length") == sum(
                 1 for s in c.js("[...document.querySelectorAll('#tree .scope')].map(e => e.dataset.scope)")
                 if "sample_" in s.lower()) > 0)
    c.js("document.getElementById('tree').scrollTop = 0")
    rows = c.driver.find_elements("css selector", "#rows .row:not([hidden])")
    rows[len(rows) // 2].click()
    time.sleep(0.3)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    c.driver.save_screenshot(path)
    check(png_size(path) == (1280, 800), "the screenshot is 1280x800 (got %r)" % (png_size(path),))
    print("screenshot: " + path, flush=True)
    c.type_filter("tree-search", "")


def reconnects(run, port):
    c = run.console
    check(run.agent.quit() == 0, "the agent quits cleanly")
    wait_for("the page sees the agent gone", lambda: c.hook("state") == "reconnecting", timeout=10)
    time.sleep(1)  # a reconnect attempt or two find nobody
    started = time.monotonic()
    url = run.start_agent("agent2", "127.0.0.1:%d" % port)
    check(urllib.parse.urlparse(url).port == port, "the agent serves the same port again (%s)" % url)
    wait_for("the page connects to the new agent", lambda: c.hook("state") == "live", timeout=30)
    run.figure("page live again %.2f s after the agent restarted" % (time.monotonic() - started))
    # Refused connections while the agent was away are the only errors.
    other = [l for l in c.severe_logs() if "WebSocket connection to" not in l["message"] and
             "ERR_CONNECTION_REFUSED" not in l["message"]]
    check(not other, "no console error but refused connections while the agent was away: %r" % other)


def keeps_painting(run):
    c = run.console
    a = run.agent
    mark = a.mark()
    peer = run.start("load client", [run.args.peer, "load"], stdin=subprocess.PIPE)
    check(read_line(peer, 20).strip() == "open", "the load client opens")
    # The page asks for the scopes of the client it sees appear.
    end = a.wait("the load client's scopes listed", lambda l: l.get("event") == "scopes-end" and
                 l.get("process") == "load", start=mark, timeout=60)
    names = set(l["scope"] for l in a.lines[mark:end] if l.get("event") == "scope" and l.get("process") == "load")
    check(len(names) >= 1000, "the load client lists its many scopes (%d)" % len(names))
    load = wait_for("the load client's scopes in the tree",
                    lambda: (lambda l: l if l and l["live"] and l["scopes"] == len(names) else None)(c.client("load")),
                    timeout=30)
    check(c.js("document.querySelector('.client[data-process=\"load\"]').classList.contains('collapsed')"),
          "a client with %d scopes starts collapsed" % load["scopes"])
    time.sleep(0.5)
    received = c.hook("received")
    dropped = c.hook("droppedEvents")
    a.poll()
    agent_events = a.load_events
    c.js("qtxConsole.resetFrameGap()")
    started = time.monotonic()
    peer.stdin.write(("rate %d %d\n" % (LOAD_RATE, LOAD_SECONDS)).encode())
    peer.stdin.flush()
    dom = []
    answer = None
    while answer is None:
        check(time.monotonic() - started < LOAD_SECONDS + 60, "the load client finishes within %d s"
              % (LOAD_SECONDS + 60))
        if select.select([peer.stdout.fileno()], [], [], 0.5)[0]:
            answer = read_line(peer, 5)
        dom.append(c.hook("domNodes"))
    elapsed = time.monotonic() - started
    m = re.match(r"rate (\d+) (\d+)", answer)
    check(m is not None, "the load client's answer (%r)" % answer)
    queued = int(m.group(1))
    # The last batches reach the page.
    wait_for("the agent prints the load", lambda: a.poll() is not None and a.load_events - agent_events >= queued,
             timeout=30)
    wait_for("the page takes the load", lambda: c.hook("received") - received + c.hook("droppedEvents") - dropped
             >= queued, timeout=30)
    gap = c.hook("maxFrameGap")
    frames = c.hook("frames")
    took = c.hook("received") - received
    lost = c.hook("droppedEvents") - dropped
    rows = c.hook("rowsInDom")
    work = c.hook("work")
    run.figure("at %d events/s for %.1f s (client queued %d, dropped %s): longest frame gap %.1f ms over %d frames, "
               "page took %d events (%d/s), %d dropped as a slow page, DOM %d..%d nodes, %d rows in the DOM; "
               "the page's own thread drew frames for %.0f ms (longest %.1f)"
               % (LOAD_RATE, elapsed, queued, m.group(2), gap, frames, took, took / elapsed, lost, min(dom), max(dom),
                  rows, work["frames"], work["frameMax"]))
    load = LOAD_RATE * LOAD_SECONDS
    if run.args.sanitizer and (queued < load * 0.95 or took < queued * 0.9):
        print("SKIPPED the frame gap check: under the %s sanitizer the agent does not reach %d events/s "
              "(%d of %d events sent, %d of them reached the page)"
              % (run.args.sanitizer, LOAD_RATE, queued, load, took), flush=True)
    else:
        check(queued >= load * 0.95, "the load client sent its load (%d of %d)" % (queued, load))
        check(took >= queued * 0.5, "the page took most of the load (%d of %d)" % (took, queued))
        check(gap <= MAX_FRAME_GAP_MS, "the longest frame gap %.1f ms is within %d ms" % (gap, MAX_FRAME_GAP_MS))
    check(max(dom) < MAX_DOM_NODES, "the DOM stays under %d nodes (%d)" % (MAX_DOM_NODES, max(dom)))
    check(c.hook("held") <= 100000, "the page holds at most 100,000 events")
    peer.stdin.close()
    stop_process(peer, signal.SIGKILL)


def replay(run):
    c = run.console
    check(run.agent.quit() == 0, "the agent quits cleanly")
    # With a token, which the page passes on to its worker, WebSocket and export.
    token = "t%d" % os.getpid()
    run.agent = Agent(run.args.agent, run.dir, "replay", ["--replay", run.record, "--http", "127.0.0.1:0",
                                                          "--http-token", token])
    url = run.agent.url()
    check(url.endswith("?token=" + token), "the page's address carries the token (%s)" % url)
    c.driver.get(url)
    wait_for("the page shows the recording", lambda: c.hook("state") == "replay" and c.hook("held") > 0)
    check(c.hook("mode") == "replay", "replay mode")
    check(not c.find("#steer").is_displayed(), "a recording hides the steering")
    check(not c.find("#pause").is_displayed(), "a recording has no pause")
    wait_for("the recording's rows on screen", lambda: len(c.rows()) > 0)
    c.type_filter("filter", r"/^tick \d+$/")
    shown = wait_for("the recording's ticks", lambda: (lambda h, n: n if 0 < n < h else None)(*c.counts()),
                     timeout=10)
    dlt = c.export("dlt", with_bytes=True)
    ranges = dlt.get("ranges", "")
    check(dlt.get("status") == 200 and bytes(dlt["head"][:4]) == b"DLT\x01",
          "the selection downloads as a recording (%r)" % {k: v for k, v in dlt.items() if k != "bytes"})
    # The download holds exactly the selected rows.
    path = os.path.join(run.dir, "selection.dlt")
    with open(path, "wb") as f:
        f.write(base64.b64decode(dlt["bytes"]))
    p = subprocess.run([run.args.agent, "--json", "--replay", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=60)
    events = [json.loads(l) for l in p.stdout.decode().splitlines() if l.startswith('{"event":"trace"')]
    check(dlt.get("count") == shown, "the selection is the %d rows shown (got %r)" % (shown, dlt.get("count")))
    check(p.returncode == 0 and len(events) == shown and all(is_event(e, CLOCK, "tick ") for e in events),
          "the downloaded recording holds the %d selected ticks (got %d, exit %d, %s)"
          % (shown, len(events), p.returncode, p.stderr.decode()[-300:]))
    chrome = c.export("chrome")
    check(chrome.get("status") == 200 and chrome["size"] > 0 and chr(chrome["head"][0]) in "{[",
          "the selection downloads as a timeline (%r)" % chrome)
    run.figure("recording page: %d events held, %d ticks selected (%s), %d bytes as a recording, %d as a timeline"
               % (c.hook("held"), shown, ranges[:60], dlt["size"], chrome["size"]))
    check(not c.severe_logs(), "no console error on the recording's page")
    check(stop_process(run.agent.proc) == 0, "the replaying agent stops on SIGTERM")


def main():
    ap = argparse.ArgumentParser()
    for opt in ("agent", "host", "sysetpage", "client", "peer", "plugins", "levels", "coding"):
        ap.add_argument("--" + opt, required=True)
    ap.add_argument("--screenshot")
    ap.add_argument("--sanitizer", default="")
    args = ap.parse_args()
    try:
        import selenium  # noqa: F401  (python3-selenium)
    except ImportError:
        print("SKIPPED: python3-selenium is not installed")
        return SKIP
    for exe in (CHROMIUM, CHROMEDRIVER):
        if not os.access(exe, os.X_OK):
            print("SKIPPED: %s is not installed" % exe)
            return SKIP

    from selenium.common.exceptions import WebDriverException
    run = Run(args)
    failed = False
    began = time.monotonic()
    try:
        rc, out = run.page_tool("create", "--blocks", args.coding)
        check(rc == 0, "sysetpage create: " + out)
        shutil.copy(args.levels, run.store + ".levels")
        url = run.start_agent("agent1", "127.0.0.1:0", ["--record", run.record])
        port = urllib.parse.urlparse(url).port
        run.start_host()
        run.console = Console(os.path.join(run.dir, "profile"), os.path.join(run.dir, "chromedriver.log"))
        page_loads(run, url)
        client = first_event_on_screen(run)
        filters_narrow(run, client)
        level_toggle_and_persist(run)
        if args.screenshot:
            screenshot(run, args.screenshot)
        logs = run.console.severe_logs()
        check(not logs, "no console error: %r" % logs)
        reconnects(run, port)
        keeps_painting(run)
        replay(run)
    except (Failure, WebDriverException) as e:
        print("FAILED: %s" % e, flush=True)
        failed = True
        try:
            print("--- the page's agent lines:\n" + run.console.js("document.getElementById('agent-lines').innerText"))
            print("--- the browser's console: %r" % run.console.driver.get_log("browser"))
        except Exception:  # the browser may be gone
            pass
        for name in sorted(os.listdir(run.dir)):
            if name.endswith((".err", ".out")) and "agent" in name or name == "replay.err":
                path = os.path.join(run.dir, name)
                with open(path, "rb") as f:
                    f.seek(max(0, os.path.getsize(path) - 1500))
                    print("--- tail of %s:\n%s" % (name, f.read().decode("utf-8", "replace")))
        return 1
    finally:
        run.cleanup(keep=failed)
    print("\n".join(["== measured"] + ["   " + f for f in run.figures]))
    print("passed in %.0f s" % (time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())
