#!/usr/bin/env python3
"""Drives Varnelle while the real Orca reads it, and prints what Orca said at each step.

It starts the application once Orca runs, then walks a first launch (the introduction and its
Continue), a page change from the sidebar, a scan started from the orb with a key pressed while
it runs, the review the scan ends in, with one of its rows ticked, and a section's own scan
slowed to run for longer than twice the pace of progress. What Orca said is read
from its debug log ("SPEECH OUTPUT" lines, written line by line). Checked: the introduction's
next page and a new page are heard by their words; the scan's finish is heard once, without
the progress before it, and no silence longer than twice the pace of progress while a scan
runs; a key pressed while the scan still runs (checked before pressing, and
the scan's end heard after it) is echoed within half a second of the display taking it (Orca
echoes keys as the application hands them on; an application that floods the bus or keeps its
interface thread busy makes it late); Space on a row of the review changes its checked state.
Each check that fails is listed at the end and makes the exit status 1.

The application is started with PRELOAD (the library that slows its walk through the sample
folder) and its process id written to APP_PID until it has ended, so the script that runs this
driver can end it should the driver itself be cut short.

usage: OrcaTranscript.py XDRIVE VARNELLE ORCA_LOG PRELOAD APP_PID
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ScreenReaderWalk as walk  # noqa: E402  (its helpers read the bus as a reader does)
from ScreenReaderWalk import Atspi  # noqa: E402

XDRIVE, APP, LOG, PRELOAD, APP_PID = sys.argv[1:6]
ECHO_BOUND = 0.5  # seconds from a key to Orca's echo of it
KEYS_PRESSED = 20  # at most, while the scan runs: one a second, each after the last's echo
# Orca writes a key's echo with a space before its voice settings: "SPEECH OUTPUT: 'a ' {…}".
SPEECH = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'\s*(?:\{.*\})?\s*$")

said = []  # (seconds since midnight, words)
_offset = 0


def now_of_day():
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


def listen():
    """Reads what Orca said since the last look."""
    global _offset
    try:
        with open(LOG, encoding="utf-8", errors="replace") as log:
            log.seek(_offset)
            while True:
                line = log.readline()
                if not line.endswith("\n"):
                    break
                _offset = log.tell()
                match = SPEECH.match(line)
                if match:
                    h, m, s, words = match.groups()
                    said.append((int(h) * 3600 + int(m) * 60 + float(s), words))
    except FileNotFoundError:
        pass


def said_since(mark, predicate):
    listen()
    return next(((t, w) for t, w in said[mark:] if predicate(w)), None)


def wait_said(mark, predicate, what, bound=walk.BOUND):
    return walk.wait_for(lambda: said_since(mark, predicate), what, bound)


def settle(quiet=1.5, bound=30.0):
    """Waits until Orca has said nothing new for `quiet` seconds."""
    deadline = time.monotonic() + bound
    count, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        walk.pump()
        listen()
        if len(said) != count:
            count, since = len(said), time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.05)


def transcript(mark):
    """Prints what Orca said since `mark`, each with the seconds since the first of them."""
    listen()
    first = said[mark][0] if len(said) > mark else 0
    for at, words in said[mark:]:
        walk.say("  Orca (+%.2f s): %s" % (at - first, words))


def step(title):
    walk.say("== " + title)
    listen()
    return len(said)


def words_heard(mark):
    """What Orca said since `mark` beyond echoing the key pressed."""
    listen()
    return [w for _, w in said[mark:] if w.lower() not in ("return", "enter", "space")]


def focus(frame, node, title):
    walk.activate(frame)
    mark = len(walk.focus_events)
    walk.safe(lambda: Atspi.Component.grab_focus(node))
    return walk.focus_on(frame, title, mark, "focus on " + title)


def first_launch(app):
    mark = 0
    walk.say("== first launch")
    dialog = walk.wait_for(
        lambda: walk.find(app, lambda n: walk.role(n) == "dialog" and walk.showing(n)),
        "the introduction")
    settle()
    transcript(mark)
    if not dialog:
        return
    if not said_since(mark, lambda w: "Welcome to Varnelle" in w):
        walk.fail("the introduction's title was not spoken")
    mark = step("the introduction's Continue")
    walk.activate(walk.window_of(dialog) or dialog)
    walk.key("Return")
    settle()
    transcript(mark)
    if not any("notification" in w for w in words_heard(mark)):
        walk.fail("Continue said nothing of the introduction's next page")
    skip = walk.button(dialog, "Skip")
    if skip:
        walk.press(skip)
        walk.wait_for(lambda: not walk.showing(dialog), "the introduction to close")
    settle()


def page_change(frame):
    row = walk.sidebar_row(frame, "Roamglass")
    if not row or not focus(frame, row, "Roamglass"):
        walk.fail("no Roamglass row to press")
        return
    settle()
    mark = step("a page change: Return on the sidebar's Roamglass")
    walk.key("Return")
    wait_said(mark, lambda w: "Optimize Internet Speed" in w, "the new page's title")
    settle()
    transcript(mark)
    back = walk.sidebar_row(frame, "Halvorn")
    if back and focus(frame, back, "Halvorn"):
        walk.key("Return")
        walk.wait_for(lambda: walk.checked(back), "the Halvorn page")
    settle()


def time_of_day(epoch):
    t = datetime.datetime.fromtimestamp(epoch)
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


def scan_running(frame):
    """Whether the orb still offers to stop the scan (its name stays the same while the scan
    runs and changes when it ends)."""
    walk.pump()
    return walk.find(frame, lambda n: walk.role(n) == "push button"
                     and walk.name(n) == "Stop scanning" and walk.showing(n)) is not None


def scan(frame):
    orb = walk.wait_for(lambda: walk.find(frame, lambda n: walk.role(n) == "push button"
                                          and walk.name(n).startswith("Start scan")
                                          and walk.showing(n)), "the orb offering a scan")
    if not orb or not focus(frame, orb, walk.name(orb)):
        return False
    settle()
    mark = step("a scan from the orb, with a key pressed while it runs")
    walk.key("Return")
    started = wait_said(mark, lambda w: "Scan started" in w, "the scan's start to be spoken")
    # Keys pressed while the scan runs, each once the last was echoed: (pressed, echoed).
    echoes = []
    if not scan_running(frame):
        walk.fail("the scan had ended before a key could be pressed during it: the home is "
                  "too small to measure the echo")
    while len(echoes) < KEYS_PRESSED and scan_running(frame):
        echo_mark = len(said)
        sent = subprocess.run([XDRIVE, "timed-key", "a"], capture_output=True, text=True,
                              check=True)
        # Timed from when the display had the key, not from when the sender ended.
        pressed = time_of_day(float(sent.stdout.strip()))
        echo = wait_said(echo_mark, lambda w: w.strip().lower() == "a", "the key's echo",
                         bound=10)
        echoes.append((pressed, echo[0] if echo else None))
        time.sleep(1.0)
    finished = wait_said(mark, lambda w: "Scan finished" in w, "the scan's end to be spoken",
                         bound=180)
    settle()
    transcript(mark)
    if not echoes:
        walk.fail("no key could be pressed while the scan ran: nothing was measured")
    lates = []
    for pressed, echoed in echoes:
        if finished and finished[0] <= pressed:
            walk.fail("a key was pressed after the scan had ended: nothing was measured")
        if echoed is not None:
            lates.append(max(0.0, echoed - pressed))
    if lates:
        walk.say("  %d key(s) pressed during the scan were echoed after %s s" %
                 (len(lates), ", ".join("%.2f" % late for late in lates)))
    for late in lates:
        if late > ECHO_BOUND:
            walk.fail("a key pressed during the scan was echoed %.2f s late" % late)
    # The end is heard once, alone: not joined to the progress before it, nor said twice.
    ends = [w for _, w in said[mark:] if "Scan finished" in w]
    if len(ends) > 1:
        walk.fail("the scan's end was spoken %d times" % len(ends))
    for words in ends:
        if any(stale in words for stale in ("percent", "checks done", "Stop scan")):
            walk.fail("the scan's end was spoken with the progress before it: %r" % words)
    progress_paced(mark, finished)
    return bool(started and finished)


def progress_paced(mark, finished):
    """The start is spoken once; the progress is spoken by one voice, never before the start
    and no sooner than its pace after the words before it (Orca says a progress bar's value as
    a bare "N percent", numbered when more than one moves: such words are a bar's)."""
    spoken = [(t, w) for t, w in said[mark:] if not finished or t <= finished[0]]
    starts = [t for t, w in spoken if "Scan started" in w]
    if len(starts) != 1:
        walk.fail("the scan's start was spoken %d times" % len(starts))
        return
    progress = [(t, w) for t, w in spoken if walk.tells_progress(w)]
    bars = [w for _, w in progress if re.match(r"^(Progress bar \d+\. )?\d+ percent\.?$", w)]
    if bars:
        walk.fail("progress bars were spoken beside the announcements: %s" % bars)
    early = [w for t, w in progress if t < starts[0]]
    if early:
        walk.fail("progress was spoken before the scan's start: %s" % early)
    times = [starts[0]] + [t for t, _ in progress if t >= starts[0]]
    gaps = [b - a for a, b in zip(times, times[1:])]
    walk.say("  %d progress utterance(s), %s s after the words before each" %
             (len(progress), ", ".join("%.2f" % g for g in gaps) or "none"))
    if any(g < walk.PROGRESS_PACE for g in gaps):
        walk.fail("progress was spoken %s s apart, sooner than its pace of %.0f s" %
                  (", ".join("%.2f" % g for g in gaps), walk.PROGRESS_PACE))
    quiet = walk.silences(times + ([finished[0]] if finished else []))
    if quiet:
        walk.fail("Orca said nothing for %s s while the scan ran, longer than %.0f s" %
                  (", ".join("%.2f" % g for g in quiet), walk.SILENCE_BOUND))


def section_scan(frame):
    """A section's own scan, started as its page opens and slowed to run well past twice the
    pace: its start, its progress all along and its end are spoken, paced."""
    row = walk.sidebar_row(frame, "Cleanup")
    if not row or not focus(frame, row, "Cleanup"):
        walk.fail("no Cleanup row to press")
        return
    settle()
    extra = walk.slow_folders(200)
    mark = step("a section's scan: Return on the sidebar's Cleanup")
    try:
        walk.key("Return")
        started = wait_said(mark, lambda w: "Scan started" in w, "the page's scan to start")
        finished = wait_said(mark, lambda w: "Scan finished" in w,
                             "the page's scan's end to be spoken", bound=180)
        settle()
        transcript(mark)
        if started and finished:
            took = finished[0] - started[0]
            walk.say("  the scan was spoken for %.1f s" % took)
            if took <= walk.SILENCE_BOUND:
                walk.fail("the section's scan ended after %.1f s, too soon to need its progress "
                          "told" % took)
        progress_paced(mark, finished)
    finally:
        for folder in extra:
            shutil.rmtree(folder, ignore_errors=True)


def review(frame, app):
    orb = walk.wait_for(lambda: walk.find(frame, lambda n: walk.role(n) == "push button"
                                          and walk.name(n).startswith("Review safe items")
                                          and walk.showing(n)), "the orb offering a review")
    if not orb or not focus(frame, orb, walk.name(orb)):
        return
    settle()
    mark = step("the review: Return on the orb")
    walk.key("Return")
    sheet = walk.wait_for(
        lambda: walk.find(app, lambda n: walk.role(n) == "dialog" and walk.showing(n)),
        "the review sheet")
    settle()
    transcript(mark)
    if not sheet:
        return
    # A row: a control that can be checked (Select All is a plain button).
    row = walk.find(sheet, lambda n: walk.showing(n) and (
        walk.role(n) == "check box" or walk.role(n) in ("toggle button", "push button")
        and walk.has_state(n, Atspi.StateType.CHECKABLE)))
    if not row:
        for node in walk.walk(sheet):
            if walk.showing(node):
                walk.say("  in the sheet: %s" % walk.describe(node))
        walk.fail("no row of the review to tick")
    elif focus(walk.window_of(sheet) or sheet, row, walk.name(row)):
        was = walk.has_state(row, Atspi.StateType.CHECKED)
        mark = step("a row of the review (%s) ticked with Space" % walk.name(row))
        walk.key("space")
        if not walk.wait_for(lambda: walk.has_state(row, Atspi.StateType.CHECKED) != was,
                             "the row to read %s" % ("unchecked" if was else "checked")):
            walk.fail("Space on a row of the review did not change its checked state")
        settle()
        transcript(mark)
    mark = step("the review closed with Escape")
    walk.key("Escape")
    settle()
    transcript(mark)


def main():
    Atspi.init()
    Atspi.set_timeout(int(walk.CALL_BOUND * 1000), int(walk.BOUND * 1000))
    listener = Atspi.EventListener.new(walk.on_focus)
    listener.register("object:state-changed:focused")
    if not wait_said(0, lambda w: "Screen reader on" in w, "Orca to start", bound=60):
        return 1
    settle()
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD", ""), PRELOAD]))
    app_process = subprocess.Popen([APP], env=env)
    with open(APP_PID, "w", encoding="utf-8") as pid_file:
        pid_file.write("%d\n" % app_process.pid)
    try:
        app = walk.wait_for(walk.application, "Varnelle on the accessibility bus")
        if app:
            first_launch(app)
            frame = walk.find(app, lambda n: walk.role(n) == "frame")
            page_change(frame)
            if scan(frame):
                review(frame, app)
            section_scan(frame)
        if app_process.poll() is not None:
            walk.fail("the application ended during the walk")
    finally:
        app_process.terminate()
        try:
            app_process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            app_process.kill()
            app_process.wait(timeout=30)
        os.remove(APP_PID)
    walk.say("== %d failed check(s)" % len(walk.failures))
    for what in walk.failures:
        walk.say("  " + what)
    return 1 if walk.failures else 0


if __name__ == "__main__":
    sys.exit(main())
