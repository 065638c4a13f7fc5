#!/usr/bin/env python3
"""Reads a running Varnelle over the accessibility bus the way a screen reader's client does.

It hears focus move through the bus's focus events, reads names, roles and text through the
same calls a reader makes, and presses keys on the X display (varnelle-xdrive). What it heard
goes to standard output as a transcript; each check that fails is listed at the end and makes
the exit status 1. Everything waits for the state it checks, with a generous bound.

usage: ScreenReaderWalk.py XDRIVE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

XDRIVE = sys.argv[1]
BOUND = 20.0  # seconds any awaited state may take on a busy machine
# A call on the bus that takes longer than this is one a reader would hang on.
CALL_BOUND = 5.0

failures = []
focus_events = []
# What the windows' live regions said, in order: (when, words).
heard = []
# Every object event the application sent, by when it arrived.
object_events = []
checked_events = []
# Every element told it shows, in order, and every new name sent: (element, name).
shown_events = []
renamed = []
# The element each entry of `heard` came from (a live region's announcement).
heard_from = []
# Every new value sent, by when it arrived: (when, element, its role).
value_events = []


def say(line):
    print(line, flush=True)


def fail(what):
    failures.append(what)
    say("FAILED: " + what)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what, bound=BOUND):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)
    return None


def key(combo):
    subprocess.run([XDRIVE, "key", combo], check=True)


SHOTS = tempfile.mkdtemp(prefix="varnelle-reader-")


def extents(node):
    """Where a node is on the screen: (x, y, width, height), or None."""
    e = safe(lambda: Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN))
    return (e.x, e.y, e.width, e.height) if e and e.width > 0 and e.height > 0 else None


def differing(a, b, area, levels=0):
    """Pixels of `area` that differ between two grabs by more than `levels` in some channel."""
    out = subprocess.run([XDRIVE, "differ", a, b] + [str(v) for v in area] + [str(levels)],
                         capture_output=True, text=True, check=False)
    return int(out.stdout.strip()) if out.returncode == 0 and out.stdout.strip() else -1


def settled_grab(name, area):
    """Grabs the screen until `area` looks the same twice running (an opening sheet or a ring
    may still be drawing), and returns the file."""
    path = os.path.join(SHOTS, name + ".png")
    previous = os.path.join(SHOTS, name + "-before.png")
    subprocess.run([XDRIVE, "grab", previous], check=True)
    for _ in range(40):
        time.sleep(0.05)
        subprocess.run([XDRIVE, "grab", path], check=True)
        if differing(previous, path, area, levels=8) == 0:
            return path
        os.replace(path, previous)
    return previous


def safe(call, default=None):
    try:
        return call()
    except GLib.Error:
        return default


def role(node):
    return safe(node.get_role_name, "?")


def name(node):
    return safe(node.get_name, "") or ""


def text_of(node):
    if "Text" not in (safe(node.get_interfaces, []) or []):
        return ""
    count = safe(lambda: Atspi.Text.get_character_count(node), 0)
    return safe(lambda: Atspi.Text.get_text(node, 0, count), "") or ""


def states(node):
    return safe(node.get_state_set)


def showing(node):
    s = states(node)
    return bool(s) and s.contains(Atspi.StateType.SHOWING)


def children(node):
    count = safe(node.get_child_count, 0)
    return [c for c in (safe(lambda i=i: node.get_child_at_index(i)) for i in range(count)) if c]


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def words(node):
    """What a reader says for a node: its name, or its text when it has no name."""
    return name(node) or text_of(node)


def describe(node):
    return "%s %r" % (role(node), words(node))


def application():
    desktop = Atspi.get_desktop(0)
    for candidate in children(desktop):
        if name(candidate) == "Varnelle":
            return candidate
    return None


def find(root, predicate):
    for node in walk(root):
        if predicate(node):
            return node
    return None


def button(root, title):
    return find(root, lambda n: role(n) == "push button" and name(n) == title and showing(n))


def press(node):
    """A reader's client presses a control through its action, without moving focus."""
    if "Action" not in (safe(node.get_interfaces, []) or []) or not safe(lambda: Atspi.Action.do_action(node, 0), False):
        fail("could not press " + describe(node))


def on_focus(event):
    if event.detail1 == 1:
        focus_events.append(event.source)


def on_showing(event):
    """A notification that shows is what a reader speaks at once, wherever the focus is."""
    if event.detail1 == 1:
        shown_events.append(event.source)
    if event.detail1 == 1 and role(event.source) == "notification":
        heard.append((time.monotonic(), name(event.source)))
        heard_from.append(event.source)


def on_renamed(event):
    # Qt's bridge sends the element, not its new name: the name is read as the event is handled.
    words = event.any_data if isinstance(event.any_data, str) else name(event.source)
    renamed.append((event.source, words))


def on_value(event):
    value_events.append((time.monotonic(), event.source, role(event.source)))


def announcements_since(mark):
    """The words the live regions said since `heard[mark]`, one entry an announcement: each
    announcement is an element of its own, told once that it shows, so each showing is one
    (a showing told again is a second telling, and counts)."""
    return [words for _, words in heard[mark:]]


def gone(node):
    """Whether a node is no longer there for a reader (deleted, or its application ended)."""
    s = states(node)
    return s is None or s.contains(Atspi.StateType.DEFUNCT)


def on_object_event(event):
    object_events.append(time.monotonic())


def heard_since(mark, words):
    return next((w for _, w in heard[mark:] if words in w), None)


def sidebar_row(root, title):
    """A sidebar row: one of a group of radio buttons, checked for the page shown."""
    return find(root, lambda n: role(n) == "radio button" and name(n) == title and showing(n))


def checked(node):
    safe(node.clear_cache)
    s = states(node)
    return bool(s) and s.contains(Atspi.StateType.CHECKED)
def on_checked(event):
    checked_events.append((event.source, event.detail1))


def window_of(node):
    while node is not None:
        if role(node) in ("frame", "dialog", "window"):
            return node
        node = safe(node.get_parent)
    return None


def focus_on(root, title, mark, what):
    """Waits for `title` to hold focus: heard as a focus event after the `mark`-th, or found
    focused by asking the window (a reader does both: the event may have gone out before the
    question, or not at all when the control already held the window's focus)."""

    def there():
        heard = next((n for n in focus_events[mark:] if name(n) == title), None)
        if heard is not None:
            return heard
        now = focused_in(root)
        return now if now is not None and name(now) == title else None

    found = wait_for(there, what)
    if found is None:
        now = focused_in(root)
        say("  focus found instead: %s" % (describe(now) if now else "nothing"))
        say("  heard meanwhile: %s" % ", ".join(describe(n) for n in focus_events[mark:]))
    return found


def focused_in(root):
    """The node a reader finds holding focus, read afresh (no cached states)."""
    safe(root.clear_cache)

    def search(node):
        s = states(node)
        if not s or not s.contains(Atspi.StateType.SHOWING) and node is not root:
            return None
        if s.contains(Atspi.StateType.FOCUSED):
            return node
        for child in children(node):
            found = search(child)
            if found:
                return found
        return None

    return search(root)


def activate(frame):
    """Asks the window manager for the window, as a taskbar would, until a reader sees it
    active (the keys go to the active window)."""

    def active():
        safe(frame.clear_cache)
        s = states(frame)
        if s and s.contains(Atspi.StateType.ACTIVE):
            return True
        subprocess.run([XDRIVE, "focus", "Varnelle"], check=False)
        return False

    return wait_for(active, "the window to be active")


def next_focus(after, root, before, bound=BOUND):
    """Waits for focus to move after the `after`-th event, or for a reader who asks the window
    to find it elsewhere than `before`; returns the node now focused."""

    def moved():
        if len(focus_events) > after:
            return focus_events[-1]
        now = focused_in(root)
        return now if now is not None and describe(now) != before else None

    return wait_for(moved, "focus to move from " + before, bound)


def first_launch(app):
    """The introduction is read as words: a heading and its paragraph, not unnamed panels."""
    dialog = wait_for(
        lambda: find(app, lambda n: role(n) == "dialog" and showing(n)), "the introduction")
    if not dialog:
        return
    say("== first launch: the introduction as a reader reads it")
    heard = []
    for node in walk(dialog):
        if not showing(node):
            continue
        said = words(node)
        if said:
            heard.append((role(node), said))
            say("  %s: %s" % (role(node), said))
    textual = ("heading", "label", "static", "paragraph", "text")
    if not any(r == "heading" and "Welcome to Varnelle" in w for r, w in heard):
        fail("the introduction's title is not heard as a heading")
    if not any(r in textual and "One app that understands your device" in w for r, w in heard):
        fail("the introduction's paragraph is not heard as text")
    skip = button(dialog, "Skip")
    if skip:
        press(skip)
        wait_for(lambda: not showing(dialog), "the introduction to close")


def app_tiles(frame):
    """The tiles the Roamglass page shows now, as (place, app name) pairs (a tile's name is the
    app's, then its live figures after a comma)."""
    names = [name(n).split(",")[0] for n in walk(frame)
             if role(n) == "push button" and showing(n)
             and (safe(n.get_description, "") or "").startswith("Opens the Advanced layer")]
    return list(enumerate(names))


def roamglass_walk(app):
    """Tab from the page's Refresh round the window while the page refreshes after every key:
    each stop is named and on screen, and the walk reaches the live page's controls, the scan
    orb, the appearance choice and Sign in before it comes back."""
    frame = find(app, lambda n: role(n) == "frame")
    section = sidebar_row(frame, "Roamglass")
    if not section:
        fail("no Roamglass row in the sidebar")
        return
    press(section)
    live = wait_for(
        lambda: button(frame, "Pause live updates") or button(frame, "Resume live updates"),
        "the Roamglass page to load")
    refresh = button(frame, "Refresh")
    if not live or not refresh:
        return
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(refresh))
    if not focus_on(frame, "Refresh", mark, "focus on Refresh"):
        return
    say("== Tab through Roamglass while it refreshes")
    visited = []
    last = describe(refresh)
    orb_names = set()
    # Other programs on the machine come and go on the network during the walk, and their tiles
    # with them, moving the others: only a tile shown in the same place before the first Tab and
    # at every stop after it had to be reached, so a tile the Tab order really skips is still
    # caught.
    steady_tiles = set(app_tiles(frame))
    for _ in range(80):
        steady_tiles &= set(app_tiles(frame))
        # The page refreshes itself every few seconds under the person's feet; the orb's
        # name carries the live figure, so its changes show the refreshes the walk went through.
        orb_names.update(name(n) for n in walk(frame) if name(n).startswith("Refresh network"))
        mark = len(focus_events)
        key("Tab")
        node = next_focus(mark, frame, last)
        if node is None:
            now = focused_in(frame)
            say("  focus now: %s" % (describe(now) if now else "nothing"))
            return
        said = words(node)
        say("  %s" % describe(node))
        if not said:
            fail("Tab reached an unnamed %s" % role(node))
        if not showing(node):
            fail("Tab reached %s, which is not on screen" % describe(node))
        last = describe(node)
        if said == "Refresh":
            break
        visited.append(said)
        refresh = button(frame, "Refresh") or refresh
    else:
        fail("Tab never came back to Refresh")
    say("  the live figure changed %d time(s) during the walk" % max(0, len(orb_names) - 1))
    # The appearance choice is one stop, on the choice that holds.
    chosen = [name(n) for n in walk(frame) if name(n).endswith(" appearance") and checked(n)]
    wanted = ["Show every detail", "Sign in to sync your activity"] + chosen[:1]
    if not chosen:
        fail("no appearance choice is checked")
    others = [v for v in visited if v.endswith(" appearance") and v not in chosen]
    if others:
        fail("Tab stopped on appearance choices that do not hold: %s" % others)
    orb = find(frame, lambda n: name(n) == "Varnelle scan control" and showing(n))
    if orb:
        # The orb's name carries its live figure: what it does is the part before the comma.
        wanted += [name(n).split(",")[0] for n in walk(orb)
                   if role(n) == "push button" and showing(n)]
    if not any(v in ("Pause live updates", "Resume live updates") for v in visited):
        fail("Tab skipped Pause live updates")
    for title in wanted:
        if not any(v == title or v.startswith(title) for v in visited):
            fail("Tab skipped " + title)
    steady_tiles &= set(app_tiles(frame))
    for _, app_name in sorted(steady_tiles):
        if not any(v.startswith(app_name + ",") for v in visited):
            fail("Tab skipped the tile of " + app_name)


def sheet_round_trip(app):
    """Escape on a sheet gives focus back to the control that opened it; while the sheet is up,
    every call a reader makes on it is answered promptly."""
    frame = find(app, lambda n: role(n) == "frame")
    opener = button(frame, "Sign in to sync your activity")
    if not opener:
        fail("no Sign in control")
        return
    say("== a sheet opened from Sign in, read, and closed with Escape")
    # Read now: the control may be rebuilt (a new object on the bus) while the sheet is up.
    opener_name = name(opener)
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(opener))
    if not focus_on(frame, name(opener), mark, "focus on Sign in"):
        return
    mark = len(focus_events)
    key("space")
    def sheet_focus():
        heard = next((n for n in focus_events[mark:] if role(window_of(n)) == "dialog"), None)
        if heard is not None:
            return heard
        # Asked as well: the event may have gone out while the sheet's window was still
        # being announced on the bus.
        sheet = find(app, lambda n: role(n) == "dialog" and showing(n))
        return focused_in(sheet) if sheet is not None else None

    in_sheet = wait_for(sheet_focus, "focus in the sheet")
    if not in_sheet:
        say("  a sheet on screen: %s" % bool(find(app, lambda n: role(n) == "dialog" and showing(n))))
    if not in_sheet:
        return
    sheet = window_of(in_sheet)
    say("  focus: %s in %s" % (describe(in_sheet), describe(sheet)))
    first_focus_drawn(in_sheet, sheet)
    slowest = 0.0
    for node in walk(sheet):
        started = time.monotonic()
        said = words(node)
        states(node)
        slowest = max(slowest, time.monotonic() - started)
        if said and showing(node):
            say("  %s: %s" % (role(node), said))
    say("  slowest call while the sheet is up: %.3f s" % slowest)
    if slowest > CALL_BOUND:
        fail("a call on the bus took %.1f s while the sheet was up" % slowest)
    mark = len(focus_events)
    key("Escape")
    frame = find(app, lambda n: role(n) == "frame")

    wait_for(lambda: not showing(sheet), "the sheet to close")
    # The window manager hands the keyboard back to the window (asked again, in case it
    # does not): what matters is where the window puts it.
    activate(frame)
    back = focus_on(frame, opener_name, mark, "focus back on Sign in")
    heard = [describe(n) for n in focus_events[mark:] if words(n)]
    say("  after Escape: " + (", ".join(heard) or describe(back) if back else "nothing"))
    if back is not None and heard and heard[0] != describe(back):
        fail("Escape on the sheet gave focus to %s before Sign in" % heard[0])


def scan_heard_elsewhere(app):
    """A scan started from the orb is heard to finish while the keyboard is on a sidebar row,
    and sends a reader a few events a second, not hundreds."""
    frame = find(app, lambda n: role(n) == "frame")
    orb = wait_for(lambda: find(frame, lambda n: role(n) == "push button"
                                and name(n).startswith("Start scan") and showing(n)),
                   "the orb offering a scan")
    row = sidebar_row(frame, "Halvorn")
    if not orb or not row:
        if not row:
            fail("no Halvorn row in the sidebar")
        return
    say("== a scan started from the orb, heard from the sidebar")
    if not checked(row):
        fail("the Halvorn row, whose page shows, is not checked")
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(row))
    if not focus_on(frame, "Halvorn", mark, "focus on the Halvorn row"):
        return
    said = len(heard)
    names = len(renamed)
    values = len(value_events)
    started = time.monotonic()
    events = len(object_events)
    press(orb)
    finished = wait_for(lambda: heard_since(said, "Scan finished"), "the scan's end to be heard",
                        bound=120)
    took = max(0.5, time.monotonic() - started)
    sent = len(object_events) - events
    if finished:
        scan_told("the overview's scan", said, names, values)
    # The orb, which may hold the focus, is not renamed to tell how far the scan has come.
    progress_names = [words for source, words in renamed[names:]
                      if re.search(r"\d+ percent", words) and role(source) == "push button"]
    if progress_names:
        fail("a button was renamed %d times to tell the scan's progress: %s" %
             (len(progress_names), progress_names[:3]))
    say("  %d object events in %.1f s of scan (%.0f a second)" % (sent, took, sent / took))
    now = focused_in(frame)
    if finished and (now is None or name(now) != "Halvorn"):
        fail("the focus left the sidebar row during the scan: %s" %
             (describe(now) if now else "nothing"))
    # The rate follows how fast this machine's scan runs, so it is reported. What is checked
    # holds at any speed: a few events for each check the scan makes (its stage, its count,
    # its outcome), and a live figure heard at most once every two seconds.
    checks = max([int(m.group(1)) for _, words in heard[said:]
                  for m in re.finditer(r"\d+ of (\d+) checks done", words)] or [6])
    bound = 40 * checks + 5 * took
    if sent > bound:
        fail("a scan of %d checks sent %d object events in %.1f s, more than %d: a reader "
             "falls behind" % (checks, sent, took, bound))


# A figure is heard no sooner than this many seconds after the words before it (the window
# waits a second longer, for a reader that comes to the first of the two late).
PROGRESS_PACE = 5.0
# From a scan's start to its end a reader never waits longer than twice the window's pace of six
# seconds for the next words, however long the scan runs.
SILENCE_BOUND = 12.0


def tells_progress(words):
    return (re.search(r"\d+ percent|\d+ of \d+ checks done|Scanning for \d", words)
            and "Scan finished" not in words)


def silences(times):
    """The gaps between words heard at `times` (the start, the progress, the end) longer than
    the bound a reader waits at most."""
    return [b - a for a, b in zip(times, times[1:]) if b - a > SILENCE_BOUND]


def scan_told(kind, said, names, values):
    """What a reader heard of one scan, since `heard[said]`, `renamed[names]` and
    `value_events[values]`: its start once, then its progress, each figure no sooner than the
    pace after the words before it, then its finish once, alone; all of it from the window's one
    live region, each announcement told by its showing alone (no element renamed to tell it, no
    progress bar's value sent beside it)."""
    spoken = heard[said:]
    for at, words in spoken:
        say("  heard (+%.2f s): %s" % (at - spoken[0][0], words))
    starts = [at for at, words in spoken if "Scan started" in words]
    ends = [words for words in announcements_since(said) if "Scan finished" in words]
    if len(starts) != 1:
        fail("%s: its start was heard %d times" % (kind, len(starts)))
    if len(ends) != 1:
        fail("%s: its end was heard %d times" % (kind, len(ends)))
    for words in ends:
        if any(stale in words for stale in ("percent", "checks done", "Stop scan")):
            fail("%s: its end was heard with the progress before it: %r" % (kind, words))
    words_said = announcements_since(said)
    for before, after in zip(words_said, words_said[1:]):
        if before == after or before in after:
            fail("%s: the live region said %r again in %r" % (kind, before, after))
    progress = [(at, words) for at, words in spoken if tells_progress(words)]
    if starts:
        early = [words for at, words in progress if at < starts[0]]
        if early:
            fail("%s: progress was heard before its start: %s" % (kind, early))
        times = [starts[0]] + [at for at, _ in progress if at >= starts[0]]
        gaps = [b - a for a, b in zip(times, times[1:])]
        say("  %s: %d progress announcement(s), %s s after the words before each" %
            (kind, len(progress), ", ".join("%.2f" % g for g in gaps) or "none"))
        if any(g < PROGRESS_PACE for g in gaps):
            fail("%s: progress was heard %s s apart, sooner than its pace of %.0f s" %
                 (kind, ", ".join("%.2f" % g for g in gaps), PROGRESS_PACE))
        ended = [at for at, words in spoken if "Scan finished" in words]
        quiet = silences(times + ended[:1])
        if quiet:
            fail("%s: a reader heard nothing for %s s while the scan ran, longer than %.0f s" %
                 (kind, ", ".join("%.2f" % g for g in quiet), SILENCE_BOUND))
    bars = [source for _, source, r in value_events[values:] if r == "progress bar"]
    if bars:
        fail("%s: %d value change(s) of %d progress bar(s) told the progress beside the live "
             "region" % (kind, len(bars), len(set(bars))))
    regions = {safe(source.get_parent) for source in heard_from[said:]}
    if len(regions) > 1:
        fail("%s: announcements came from %d places, not one live region" % (kind, len(regions)))
    region_names = [words for source, words in renamed[names:] if role(source) == "notification"]
    if region_names:
        fail("%s: announcements were renamed %d time(s) as well as shown: %s" %
             (kind, len(region_names), region_names[:3]))


def section_scans_told(app):
    """A section's scans as a reader hears them: the one its page starts as it first opens
    (told with the page's title) and the one Rescan starts, each told like the overview's."""
    frame = find(app, lambda n: role(n) == "frame")
    row = sidebar_row(frame, "Cleanup")
    if not row:
        fail("no Cleanup row in the sidebar")
        return
    say("== the Cleanup page's own first scan, as the page opens")
    said, names, values = len(heard), len(renamed), len(value_events)
    press(row)
    if not wait_for(lambda: heard_since(said, "Scan finished"),
                    "the end of the page's first scan to be heard", bound=120):
        return
    scan_told("the page's first scan", said, names, values)
    if not any(words.startswith("Cleanup") for words in announcements_since(said)):
        fail("the page's title was not heard as it opened")
    rescan = wait_for(lambda: button(frame, "Rescan"), "the page's Rescan")
    if not rescan:
        return
    say("== the Cleanup page's Rescan, slowed to run for longer than a reader may wait")
    # More slow folders, for this scan alone: it then runs well past twice the pace, so its
    # progress must be told all along, not only as categories appear.
    extra = slow_folders(16)
    said, names, values = len(heard), len(renamed), len(value_events)
    started = time.monotonic()
    press(rescan)
    try:
        if wait_for(lambda: heard_since(said, "Scan finished"), "the end of the rescan to be "
                    "heard", bound=120):
            say("  the rescan ran for %.1f s" % (time.monotonic() - started))
            scan_told("a section's Rescan", said, names, values)
    finally:
        for folder in extra:
            shutil.rmtree(folder, ignore_errors=True)


def slow_folders(count):
    """Adds `count` folders to the sample the application's walk is slowed in, each opened
    slowly; returns them, for the caller to take away."""
    root = os.environ.get("VARNELLE_SLOW_FOLDERS", "")
    made = []
    if not root:
        return made
    for n in range(count):
        folder = os.path.join(root, "longer%02d" % n)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "entry.bin"), "wb") as out:
            out.write(b"\0" * 4096)
        made.append(folder)
    return made


def page_change_heard(app):
    """Return on a sidebar row shows its page: the row is checked and the page's title heard."""
    frame = find(app, lambda n: role(n) == "frame")
    row = sidebar_row(frame, "Roamglass")
    if not row:
        fail("no Roamglass row in the sidebar")
        return
    say("== Return on the Roamglass row")
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(row))
    if not focus_on(frame, "Roamglass", mark, "focus on the Roamglass row"):
        return
    said = len(heard)
    shown = len(shown_events)
    key("Return")
    title = wait_for(lambda: heard_since(said, "Optimize Internet Speed"),
                     "the new page's title to be heard")
    say("  heard: %s" % (title or "nothing"))
    if not wait_for(lambda: checked(row), "the Roamglass row to be checked"):
        return
    # Told that a part shows only while it is there: a reader that reads it finds it.
    time.sleep(1.0)
    pump()
    told = shown_events[shown:]
    dead = [node for node in told if gone(node)]
    say("  %d element(s) told they show, %d of them already gone" % (len(told), len(dead)))
    if dead:
        fail("a page change told a reader that %d element(s) show that were already gone" %
             len(dead))

def in_sight(node):
    """Whether the node lies inside what every container around it shows (a scrolled page's
    viewport clips what lies beyond it)."""
    box = extents(node)
    if box is None:
        return False
    left, top, right, bottom = box[0], box[1], box[0] + box[2], box[1] + box[3]
    parent = safe(node.get_parent)
    while parent is not None and role(parent) != "application":
        clip = extents(parent)
        if clip is not None:
            if top < clip[1] or bottom > clip[1] + clip[3]:
                return False
            if left < clip[0] or right > clip[0] + clip[2]:
                return False
        if role(parent) in ("frame", "dialog", "window"):
            break
        parent = safe(parent.get_parent)
    return True


def has_state(node, state):
    safe(node.clear_cache)
    s = states(node)
    return bool(s) and s.contains(state)


def pickable(row):
    """A row a person can pick: checkable, or offering the toggle that picks it (Qt 6.4's bridge
    sends no checkable state at all, so the toggle is what shows it there)."""
    if has_state(row, Atspi.StateType.CHECKABLE):
        return True
    if "Action" not in (safe(row.get_interfaces, []) or []):
        return False
    count = safe(lambda: Atspi.Action.get_n_actions(row), 0) or 0
    return any(safe(lambda i=i: Atspi.Action.get_action_name(row, i), "") == "Toggle"
               for i in range(count))


def process_list_walk(app):
    """The Performance page's list by keyboard: the arrows, Home and End move the focus and pick
    nothing; Space picks the focused row and is heard as its checked state, and Space again
    unpicks it, heard too; the focused row is always in sight."""
    frame = find(app, lambda n: role(n) == "frame")
    section = sidebar_row(frame, "Performance")
    if not section:
        fail("no Performance section in the sidebar")
        return
    press(section)
    advanced = wait_for(
        lambda: find(frame, lambda n: role(n) == "radio button" and name(n) == "Advanced view"
                     and showing(n)),
        "the Performance page's Advanced view")
    if not advanced:
        return
    if not has_state(advanced, Atspi.StateType.CHECKED):
        press(advanced)

    def listed():
        found = find(frame, lambda n: role(n) == "list" and name(n) == "Apps and processes"
                     and showing(n))
        if found is None:
            return None
        return found if len(children(found)) >= 2 else None

    apps = wait_for(listed, "the process list with two rows")
    if not apps:
        for node in walk(frame):
            if role(node) == "list":
                say("  a list: %s, showing %s, rows: %s" % (
                    describe(node), showing(node),
                    ", ".join(describe(c) for c in children(node)[:12])))
        return
    say("== the process list by keyboard")

    def picked_rows():
        return [describe(c) for c in children(apps) if has_state(c, Atspi.StateType.CHECKED)]

    if picked_rows():
        fail("rows are picked before anyone picked them: " + ", ".join(picked_rows()))
        return
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(apps))

    def focused_row():
        heard = [n for n in focus_events[mark:] if role(n) == "list item"]
        if heard and has_state(heard[-1], Atspi.StateType.FOCUSED):
            return heard[-1]
        return next((c for c in children(apps) if has_state(c, Atspi.StateType.FOCUSED)), None)

    row = wait_for(focused_row, "a focused row in the list")
    if row is None:
        return
    say("  focus: %s" % describe(row))
    if not in_sight(row):
        fail("the focused row %s is out of sight when the list takes the focus" % describe(row))
    # The rows sort themselves again with every sample: a row is known by its name, which comes
    # before its live figures.
    def moved_by(combo):
        mark_here = len(focus_events)
        key(combo)
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            pump()
            if any(role(n) == "list item" for n in focus_events[mark_here:]):
                break
            time.sleep(0.05)
        return wait_for(focused_row, "a focused row after " + combo)

    for combo in ("Down", "End", "Home", "Down"):
        row = moved_by(combo)
        if row is None:
            return
        say("  %s: %s" % (combo, describe(row)))
        if picked_rows():
            fail("%s picked rows: %s" % (combo, ", ".join(picked_rows())))
        if not in_sight(row):
            fail("after %s the focused row %s is out of sight" % (combo, describe(row)))
    # On to a row that can be picked (the person's own apps; not this one's, nor the system's).
    for _ in range(len(children(apps))):
        if pickable(row):
            break
        row = moved_by("Down")
        if row is None:
            return
        if not in_sight(row):
            fail("the focused row %s is out of sight" % describe(row))
    if not pickable(row):
        if os.geteuid() == 0:
            # Run as root the app ends nothing, so no row can be picked: Space is heard in a
            # normal run.
            say("  run as root: no row can be picked, Space not tried")
        else:
            fail("no row below %s can be picked" % describe(row))
        return
    target = name(row).split(",")[0]
    for wanted in (1, 0):
        heard_from = len(checked_events)
        key("space")
        spoken = wait_for(
            lambda: any(name(source).split(",")[0] == target and detail == wanted
                        for source, detail in checked_events[heard_from:]),
            "a reader to hear %s %s" % (target, "checked" if wanted else "unchecked"))
        if spoken:
            say("  Space: heard %s %s" % (target, "checked" if wanted else "unchecked"))
        if has_state(row, Atspi.StateType.CHECKED) != bool(wanted):
            fail("after Space %s reads %s" % (target, "unchecked" if wanted else "checked"))
    if picked_rows():
        fail("rows stay picked after Space took the pick back: " + ", ".join(picked_rows()))


def first_focus_drawn(first, sheet):
    """The control a sheet gives its first focus to shows it as the keyboard's focus shows,
    before any key is pressed: it looks the same once Tab has gone on and Shift+Tab come back
    (or Tab found nowhere else to go)."""
    box = extents(first)
    if not box:
        fail("no place on screen for the sheet's first focus %s" % describe(first))
        return
    x, y, w, h = box
    area = (x - 6, y - 6, w + 12, h + 12)
    say("  the sheet's first focus is at %s" % (box,))
    at_first = settled_grab("sheet-first-focus", area)
    before = describe(first)
    mark = len(focus_events)
    key("Tab")
    moved = None
    deadline = time.monotonic() + 2.0
    while moved is None and time.monotonic() < deadline:
        pump()
        now = focus_events[-1] if len(focus_events) > mark else focused_in(sheet)
        moved = now if now is not None and describe(now) != before else None
        time.sleep(0.05)
    if moved is not None:
        mark = len(focus_events)
        key("shift+Tab")
        if next_focus(mark, sheet, describe(moved)) is None:
            return
    by_keyboard = settled_grab("sheet-focus-by-keyboard", area)
    # The sheet's backdrop drifts slowly behind the control: only a change no drift makes
    # between two grabs (a ring drawn or not) counts.
    changed = differing(at_first, by_keyboard, area, levels=60)
    say("  the sheet's first focus, %s: %d pixel(s) round it differ from its keyboard focus"
        % (before, changed))
    if changed < 0 or changed > 20:
        fail("the sheet's first focus (%s) is not drawn as the keyboard's" % before)


def section_button(frame, *titles):
    """A sidebar entry by any of the names it may carry."""
    return find(frame, lambda n: name(n) in titles and showing(n)
                and "Action" in (safe(n.get_interfaces, []) or []))


def focus_landings(mark):
    """Every object focus landed on since the `mark`-th event, named or not: a reader speaks
    each (an unnamed one as its role)."""
    return [describe(n) for n in focus_events[mark:]]


def duskmap_levels(app):
    """Duskmap by keyboard: Return opens a folder, Backspace and Alt+Left go back up, and each
    lands the focus once, on the row of the level shown (going up, the folder just left)."""
    frame = find(app, lambda n: role(n) == "frame")
    section = section_button(frame, "Duskmap")
    if not section:
        fail("no Duskmap section in the sidebar")
        return
    say("== Duskmap: a folder opened with Return, left with Backspace and Alt+Left")
    press(section)
    advanced = wait_for(
        lambda: find(frame, lambda n: name(n) == "Advanced view" and showing(n)),
        "Duskmap's layer switch")
    if not advanced:
        return
    press(advanced)

    def row(prefix):
        # Scrolled out of sight, or under the orb's dock, a row is not showing; the focus given
        # to it brings it into sight.
        return find(frame, lambda n: role(n) == "push button" and name(n).startswith(prefix)
                    and not gone(n))

    projects = wait_for(lambda: row("Projects,"), "the row of the Projects folder")
    if not projects:
        return
    activate(frame)
    for going_up in ("BackSpace", "alt+Left"):
        mark = len(focus_events)
        projects = row("Projects,")
        safe(lambda: Atspi.Component.grab_focus(projects))
        if not focus_on(frame, name(projects), mark, "focus on the Projects row"):
            return
        mark = len(focus_events)
        key("Return")
        inside = wait_for(lambda: next((n for n in focus_events[mark:]
                                        if name(n).startswith("alpha,")), None),
                          "focus on the row of alpha, inside Projects")
        time.sleep(0.3)
        pump()
        landed = focus_landings(mark)
        say("  Return on Projects: focus landed on %s" % ", ".join(landed))
        if inside is not None and len(landed) != 1:
            fail("opening a folder moved the focus %d times: %s" % (len(landed), landed))
        if inside is not None and not in_sight(inside):
            fail("opening a folder put the focus on %s, out of sight at %s" %
                 (describe(inside), extents(inside)))
        mark = len(focus_events)
        key(going_up)
        back = wait_for(lambda: next((n for n in focus_events[mark:]
                                      if name(n).startswith("Projects,")), None),
                        "%s to go back up to the Projects row" % going_up)
        time.sleep(0.3)
        pump()
        landed = focus_landings(mark)
        say("  %s: focus landed on %s" % (going_up, ", ".join(landed)))
        if back is not None and len(landed) != 1:
            fail("%s moved the focus %d times: %s" % (going_up, len(landed), landed))
        if back is not None and not in_sight(back):
            fail("%s put the focus on %s, out of sight at %s" %
                 (going_up, describe(back), extents(back)))


def window_active(frame):
    safe(frame.clear_cache)
    s = states(frame)
    return bool(s) and s.contains(Atspi.StateType.ACTIVE)


def clean_keeps_the_keyboard(app):
    """A clean confirmed by keyboard: once the review and its question close, the window is
    active again without anyone asking the window manager for it, and the focus lands on the
    celebration's Done, where Return goes on."""
    frame = find(app, lambda n: role(n) == "frame")
    row = sidebar_row(frame, "Cleanup")
    if not row:
        fail("no Cleanup row in the sidebar")
        return
    say("== a clean confirmed by keyboard, and where the keyboard is after it")
    press(row)
    orb = wait_for(lambda: find(frame, lambda n: role(n) == "push button" and showing(n)
                                and name(n).startswith("Review selected items")),
                   "the orb offering to review the picked items", bound=120)
    if not orb:
        return
    activate(frame)

    def focus_and_press(root, control, what):
        """Puts the focus on the control and presses Return: the focus events from then on,
        from the mark returned (None when the focus did not get there)."""
        mark = len(focus_events)
        if control is orb:
            bring_keyboard(root, control)
        else:
            safe(lambda: Atspi.Component.grab_focus(control))
        if not focus_on(root, name(control), mark, "focus on " + what):
            return None
        mark = len(focus_events)
        key("Return")
        return mark

    if focus_and_press(frame, orb, "the orb") is None:
        return

    def sheet_with(title):
        return find(app, lambda n: role(n) == "dialog" and showing(n)
                    and button(n, title) is not None)

    review = wait_for(lambda: sheet_with("Continue\u2026"), "the review sheet")
    if not review:
        return
    # The rows the question will list, in order: those checked.
    listed = [name(n) for n in walk(review)
              if role(n) == "check box" and has_state(n, Atspi.StateType.CHECKED)][:3]
    if focus_and_press(review, button(review, "Continue\u2026"), "Continue") is None:
        return
    act = "Move selected files to Trash"
    question = wait_for(lambda: sheet_with(act), "the question before the Trash")
    if not question:
        return
    question_heard(question, listed)
    mark = focus_and_press(question, button(question, act), act)
    if mark is None:
        return
    wait_for(lambda: not showing(question) and not showing(review), "both sheets to close")
    # Nobody asks the window manager here: the window takes the keyboard back itself.
    if not wait_for(lambda: window_active(frame), "the window to be active after the sheets"):
        return

    def on_done():
        heard = next((n for n in focus_events[mark:] if name(n) == "Done"), None)
        now = focused_in(frame)
        return heard or (now if now is not None and name(now) == "Done" else None)

    done = wait_for(on_done, "the focus on the celebration's Done", bound=60)
    landed = focus_landings(mark)
    say("  after the question: %s" % ", ".join(landed))
    unnamed = [n for n in focus_events[mark:] if not words(n)]
    if unnamed:
        fail("after the question the focus went to %d unnamed or vanished object(s): %s" %
             (len(unnamed), landed))
    if done is None:
        return
    mark = len(focus_events)
    key("Return")
    if wait_for(lambda: button(frame, "Done") is None, "Return on Done to end the celebration"):
        after = wait_for(lambda: focused_in(frame), "the focus after the celebration")
        time.sleep(0.3)
        pump()
        landed = focus_landings(mark)
        say("  after Done: %s (on the way: %s)" % (describe(after) if after else "nothing",
                                                  ", ".join(landed)))
        if len(landed) > 1:
            fail("Done handed the focus on %d times: %s" % (len(landed), landed))


def question_heard(question, listed):
    """The words a reader reads of a question as it opens (its texts that show, each of three
    words or more, as a reader reads a dialog) hold the names it lists."""
    texts = [words(n) for n in walk(question) if showing(n)
             and role(n) in ("label", "static", "text", "paragraph", "heading")]
    read = [t for t in texts if len(t.split()) >= 3]
    say("  the question reads: %s" % " | ".join(read))
    if not listed:
        fail("the review had no checked row for the question to list")
    for listed_name in listed:
        if not any(listed_name in t for t in read):
            fail("the question's spoken text does not hold %r, which it lists" % listed_name)


def settle_landings(mark, quiet=0.6, bound=BOUND):
    """The focus events since the `mark`-th once none has come for `quiet` seconds."""
    deadline = time.monotonic() + bound
    count, since = len(focus_events), time.monotonic()
    while time.monotonic() < deadline:
        pump()
        if len(focus_events) != count:
            count, since = len(focus_events), time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
        time.sleep(0.05)
    return focus_events[mark:]


def bring_keyboard(frame, control):
    """Brings the keyboard to the orb as a person does: from elsewhere, so that it meets what
    the orb offers now. (A key that reaches the orb a moment after its Stop turned into another
    action while the keyboard rested on it is taken as meant for the Stop, and does nothing.)"""
    if has_state(control, Atspi.StateType.FOCUSED):
        elsewhere = sidebar_row(frame, "Halvorn")
        if elsewhere is not None:
            mark = len(focus_events)
            safe(lambda: Atspi.Component.grab_focus(elsewhere))
            focus_on(frame, "Halvorn", mark, "focus away from the orb")
    safe(lambda: Atspi.Component.grab_focus(control))


def keyboard_lands_where_the_person_goes_on(app):
    """Where the keyboard lands after a step taken by keyboard: a page chosen in the palette puts
    it on that page, not on the row of the page left; entering the disk map's treemap lands it
    once, on a tile; Empty Trash confirmed from the orb lands it on the orb (its Stop, or what it
    offers next when the Trash emptied at once) or the celebration's Done, never on the
    palette's button."""
    frame = find(app, lambda n: role(n) == "frame")
    say("== where the keyboard lands after a palette jump, in the treemap and after Empty Trash")
    start = sidebar_row(frame, "My Activity")
    if not start:
        fail("no My Activity row in the sidebar")
        return
    press(start)
    activate(frame)
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(start))
    if not focus_on(frame, "My Activity", mark, "focus on the My Activity row"):
        return
    key("ctrl+k")
    palette = wait_for(lambda: find(app, lambda n: role(n) == "dialog" and showing(n)),
                       "the palette")
    if not palette:
        return
    subprocess.run([XDRIVE, "type", "Duskmap"], check=True)
    wait_for(lambda: find(palette, lambda n: "Duskmap" in words(n) and showing(n)
                          and role(n) != "text"), "Duskmap among the palette's commands")
    mark = len(focus_events)
    key("Return")
    wait_for(lambda: not showing(palette) or gone(palette), "the palette to close")
    landed = [n for n in settle_landings(mark) if window_of(n) is not None
              and role(window_of(n)) == "frame"]
    say("  after the palette: %s" % ", ".join(describe(n) for n in landed))
    if not landed:
        fail("after a palette jump the focus landed nowhere in the window")
    elif name(landed[-1]) == "My Activity":
        fail("after a palette jump the focus stayed on the row of the page left")
    elif role(landed[-1]) == "radio button" and name(landed[-1]) not in ("Duskmap",
                                                                        "Simple view",
                                                                        "Advanced view"):
        fail("after a palette jump the focus landed on %s" % describe(landed[-1]))

    advanced = wait_for(lambda: find(frame, lambda n: name(n) == "Advanced view" and showing(n)),
                        "Duskmap's layer switch")
    if not advanced:
        return
    press(advanced)
    treemap = wait_for(lambda: find(frame, lambda n: name(n) == "Disk usage treemap"
                                    and showing(n)), "the treemap")
    if treemap:
        mark = len(focus_events)
        safe(lambda: Atspi.Component.grab_focus(treemap))
        landed = settle_landings(mark)
        say("  into the treemap: %s" % ", ".join(describe(n) for n in landed))
        if len(landed) != 1 or role(landed[0]) != "list item":
            fail("entering the treemap moved the focus %d times, to %s" %
                 (len(landed), [describe(n) for n in landed]))

    tools = sidebar_row(frame, "My Tools")
    if not tools:
        fail("no My Tools row in the sidebar")
        return
    press(tools)
    def the_orb():
        # The tool's card on the page is named alike (and may be out of sight, so not showing);
        # the orb is the one in the orb's dock, once the page has read its tools.
        found = [n for n in walk(frame) if role(n) == "push button"
                 and name(n).startswith("Empty Trash,")]
        dock = find(frame, lambda n: name(n) == "Varnelle scan control" and showing(n))
        in_dock = [n for n in walk(dock) if role(n) == "push button" and showing(n)
                   and name(n).startswith("Empty Trash,")] if dock else []
        return in_dock[0] if in_dock and len(found) >= 2 else None

    orb = wait_for(the_orb, "the orb offering to empty the Trash", bound=60)
    if not orb:
        return
    activate(frame)
    mark = len(focus_events)
    bring_keyboard(frame, orb)
    if not focus_on(frame, name(orb), mark, "focus on the orb"):
        return
    key("space")
    question = wait_for(lambda: find(app, lambda n: role(n) == "dialog" and showing(n)
                                     and button(n, "Empty Trash") is not None),
                        "the question before emptying the Trash")
    if not question:
        now = focused_in(frame)
        say("  focus: %s; orb now: %s; dialogs: %s" % (
            describe(now) if now else "nothing", describe(orb),
            [describe(n) for n in walk(app) if role(n) == "dialog" and showing(n)]))
        return
    mark = len(focus_events)
    safe(lambda: Atspi.Component.grab_focus(button(question, "Empty Trash")))
    if not focus_on(question, "Empty Trash", mark, "focus on the question's Empty Trash"):
        return
    mark = len(focus_events)
    key("Return")
    landed = [n for n in settle_landings(mark, quiet=1.0) if window_of(n) is not None
              and role(window_of(n)) == "frame"]
    say("  after Empty Trash: %s" % ", ".join(describe(n) for n in landed))
    first = landed[0] if landed else None
    # The orb is its Stop while the Trash empties, and says what comes next once it has: a
    # Trash emptied at once has already ended when the focus is heard.
    on_orb = first is not None and extents(first) is not None and extents(first) == extents(orb)
    if first is None or not (on_orb or name(first) == "Done"):
        fail("after Empty Trash the focus landed first on %s, not the orb's Stop" %
             (describe(first) if first else "nothing"))


def main():
    Atspi.init()
    Atspi.set_timeout(int(CALL_BOUND * 1000), int(BOUND * 1000))
    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    shows = Atspi.EventListener.new(on_showing)
    shows.register("object:state-changed:showing")
    everything = Atspi.EventListener.new(on_object_event)
    everything.register("object:")
    checked_listener = Atspi.EventListener.new(on_checked)
    checked_listener.register("object:state-changed:checked")
    names_listener = Atspi.EventListener.new(on_renamed)
    names_listener.register("object:property-change:accessible-name")
    values_listener = Atspi.EventListener.new(on_value)
    values_listener.register("object:property-change:accessible-value")
    app = wait_for(application, "Varnelle on the accessibility bus")
    if app:
        first_launch(app)
        scan_heard_elsewhere(app)
        page_change_heard(app)
        roamglass_walk(app)
        sheet_round_trip(app)
        process_list_walk(app)
        duskmap_levels(app)
        section_scans_told(app)
        clean_keeps_the_keyboard(app)
        keyboard_lands_where_the_person_goes_on(app)
    say("== %d failed check(s)" % len(failures))
    for what in failures:
        say("  " + what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
