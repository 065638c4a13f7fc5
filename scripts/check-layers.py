#!/usr/bin/env python3
"""Fails the build when a source reaches past its layer.

check-layers.py --src SRC --layer NAME --may-use A,B --stamp FILE SOURCES...

The rules, read from the #include lines (and, for the pools and the model types, from the code
with its comments and literals blanked). An include is a project header wherever it is found
under SRC, whatever its brackets and however it is spelled: <ui/X.h>, "ui/X.h" and "../ui/X.h"
all name the ui layer. Every rule that asks what an include brings follows it through project
headers to the bottom, each header's answer walked once per run.
- an include names its header in <...> or "...": one that names a macro (#include HEADER)
  hides where it leads from every rule, and fails wherever it stands;
- a source in src/NAME includes project headers only from NAME itself and the layers its
  target links (--may-use, taken from the target's declared dependencies), so a new include
  of a layer the target does not link stops the build instead of linking by accident; main()
  (src/app) is checked the same way against the layers its program links;
- a model (a file whose name ends in Model or Models, or that defines a ...Model type) and
  every project header it includes, however deep, stays free of Qt Widgets, so models can be
  tested and reused without widgets;
- a screen family's folder (src/features/AREA) includes nothing from another family's folder,
  itself or through a header above the families: what two screens share lives in a lower
  layer, so each family can change on its own;
- in the layers of the screens' owners (shell, features) a source awaits a worker through
  OwnedFuture or OwnedRun, which end the wait when the owner goes: a plain co_await of a QFuture
  resumes its frame after its owner is gone. A QCoro header that brings the QFuture awaiter,
  which makes that plain form compile (QCoroFuture, and the umbrellas including it, such as
  QCoroCore, however spelled), is included, itself or through project headers, only with a
  comment on the including line of the source saying why nothing there has an owner to outlive;
- blocking work runs on the application's own worker pool (`workerPool()`), never on Qt's global
  pool: Qt's raster engine hands large fills to the global pool and waits for them on the
  interface thread, so work holding its threads freezes the window, or never ends when it waits
  for a Stop. Every QtConcurrent call that takes a pool (run, map, mapped, filtered, their
  reduced and blocking forms) names `&workerPool()` first, a QtConcurrent::task is spawned
  `.onThreadPool(workerPool())`, QtConcurrent's names are not brought in by `using`, and
  nothing names QThreadPool::globalInstance() at all;
- a screen (a source in features) gets the monitor's and the platform's Linux work through
  interfaces the environment hands it (core's capability interfaces, AppServices, the screen
  factories), and includes no class that does that work, itself or through any project header
  however deep: nothing from platform, and from monitor only headers that stay clear of Linux,
  which a header does not when it, or any project header it includes, includes a platform
  header or a system header, or when its own source does; an abstract interface (a header that
  declares pure virtual members) may keep the system's implementation in its source, since a
  screen reaches only the interface. Every header of the other layers a screen may include
  (shell, ui ...) is a door to such a class, and keeps to the same rule whether a screen
  includes it yet or not;
- the system's own interfaces (POSIX and Linux: the headers SYSTEM_HEADER names, such as
  <unistd.h>, <fcntl.h>, <signal.h> and <csignal>, and everything under <sys/...> and
  <linux/...>) are included only in the layers that do the Linux work (SYSTEM_LAYERS:
  platform's wrappers, the monitor and the engine built on them, the helper, and core beneath
  them); the interface and the services above them reach the system through platform, whose
  headers they include keep it out: a source there fails on a system header it includes itself
  or through project headers, however deep, unless the way passes an abstract interface of
  those layers (the system types its declarations need come with the interface, and its
  implementation stays behind it). main(), which builds the Linux classes and hands them on
  (BUILDER_LAYERS), includes their headers, but no system header itself;
- a type named ...Model (a template too) is defined only in a header of its own named after it
  (or in a file of list models named ...Models), never in another header nor in a source, so
  the rule on models above holds for every model type;
- the folders inside a layer (src/NAME/FOLDER) sit one above another: a source that includes a
  header from a sibling folder which, through any of its files' includes, reaches back to the
  source's own folder closes a circle, and fails naming it. The order comes from the includes
  themselves, read over the whole layer under SRC, so no list is kept by hand.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\s*([<"])([^>"]+)[>"](.*)$')
# An include whose header comes from a macro: no rule could read where it leads.
MACRO_INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\b\s*([^<"\s].*?)\s*$')
OWNER_LAYERS = {'shell', 'features'}
# The QCoro headers that bring the QFuture awaiter, beyond the ones found installed.
FUTURE_HEADERS = {'qcorofuture', 'qcorofuture.h'}
# The QtConcurrent calls that take a pool as their first argument.
POOL_CALLS = ('run|map|mapped|mappedReduced|filter|filtered|filteredReduced|blockingMap|'
              'blockingMapped|blockingMappedReduced|blockingFilter|blockingFiltered|'
              'blockingFilteredReduced')
WORKER_POOL = r'(?:\w*\s*::\s*)*workerPool\s*\(\s*\)'
# Read as tokens of code, with comments and string literals blanked: a QtConcurrent call
# whose first argument is not the worker pool, any word of Qt's global pool, and the
# spellings that would hide QtConcurrent's name from the call.
GLOBAL_POOL = re.compile(
    rf'\bQtConcurrent\s*::\s*(?:{POOL_CALLS})\b(?!\s*\(\s*&\s*{WORKER_POOL})|'
    r'\bglobalInstance\b|'
    r'\busing\s+namespace\s+(?:::\s*)?QtConcurrent\b|\busing\s+(?:::\s*)?QtConcurrent\s*::|'
    r'\bnamespace\s+\w+\s*=\s*(?:::\s*)?QtConcurrent\b')
TASK = re.compile(r'\bQtConcurrent\s*::\s*task\b')
SPAWN = re.compile(r'\bspawn\s*\(')
ON_WORKER_POOL = re.compile(rf'\.\s*onThreadPool\s*\(\s*{WORKER_POOL}\s*\)')
# Comments and string and character literals, which code_of blanks.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?(?:\*/|$)|'
                      r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*?\)\1"|'
                      r'(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"|'
                      r"(?<![\w'])(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'", re.S)
# The screens: they reach Linux work only through interfaces handed in.
SCREEN_LAYERS = {'features'}
# The layers whose classes do Linux work; a screen includes none of platform's, and of the
# monitor's only those that stay clear of Linux.
WORK_LAYERS = {'monitor', 'platform'}
# The layers that may include the system's own headers.
SYSTEM_LAYERS = {'core', 'platform', 'monitor', 'engine', 'helper'}
# main(), which builds the Linux classes themselves and hands them to the window as
# interfaces: it includes their headers (and so the system headers their declarations need),
# though never a system header itself.
BUILDER_LAYERS = {'app'}
# POSIX and Linux headers. <csignal> is a C++ standard header, but here it only ever serves
# kill() and the signal numbers; the other C and C++ standard headers (<cerrno>, <ctime> ...)
# are not among them.
SYSTEM_HEADER = re.compile(
    r'^(?:(?:sys|linux|asm|asm-generic|bits|gnu|netinet|netinet6|arpa|net|netpacket|scsi|'
    r'mtd|sound|drm|rdma|xen|xcb|X11|systemd|security|selinux)/.*|csignal|'
    r'(?:unistd|fcntl|poll|dirent|pwd|grp|mntent|spawn|dlfcn|termios|sched|pthread|semaphore|'
    r'netdb|ifaddrs|syslog|utime|utmp|utmpx|ftw|fts|glob|libgen|malloc|err|error|shadow|'
    r'gshadow|aio|mqueue|paths|resolv|elf|link|execinfo|ucontext|wait|libudev|libmount|blkid|'
    r'signal|strings|regex|fnmatch|wordexp|iconv|langinfo|nl_types|ulimit|pty|lastlog|crypt|'
    r'endian|byteswap|sysexits|search|stropts|monetary|fmtmsg|cpio|tar|ndbm|mcheck)\.h)$')
PURE_VIRTUAL = re.compile(r'\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?=\s*0\s*;')
# A class or struct named ...Model as it is defined (not only named ahead of use, nor a
# template's parameter, nor a member of it defined outside), on a line of its own or after a
# template's head.
MODEL_TYPE = re.compile(r'\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
                        r'(?:[A-Z][A-Z_]*_EXPORT\s+)?(\w*Model)\b(?!\s*(?:;|::|>|,|=))')


def widget_headers():
    """The class headers Qt Widgets installs (QWidget, QLabel, ...), found from the installed
    Qt itself so a new Qt version needs no list kept by hand."""
    names = set()
    for base in ('/usr/include/x86_64-linux-gnu/qt6', '/usr/include/aarch64-linux-gnu/qt6',
                 '/usr/include/qt6'):
        folder = os.path.join(base, 'QtWidgets')
        if os.path.isdir(folder):
            names.update(n for n in os.listdir(folder) if not n.endswith('.h'))
    return names


def future_headers():
    """The names (lower case, without their folder) of the QCoro headers that bring the QFuture
    awaiter: qcorofuture.h and every installed umbrella that includes it, however deep
    (QCoroCore, QCoro ...), so a new QCoro needs no list kept by hand."""
    includes = {}
    for base in ('/usr/include/qcoro6', '/usr/local/include/qcoro6'):
        for folder, _, files in os.walk(base):
            for name in files:
                try:
                    with open(os.path.join(folder, name), encoding='utf-8',
                              errors='replace') as f:
                        found = {os.path.basename(m.group(2)).lower()
                                 for m in map(INCLUDE.match, f) if m}
                except OSError:
                    continue
                includes.setdefault(name.lower(), set()).update(found)
    names = set(FUTURE_HEADERS)
    grown = True
    while grown:
        more = {name for name, found in includes.items() if name not in names and found & names}
        names |= more
        grown = bool(more)
    return names


def code_of(text):
    """text with each comment and literal made one space, lines kept where they were."""
    return NOT_CODE.sub(lambda m: ' ' + '\n' * m.group(0).count('\n'), text)


class Includes:
    """Each file's includes and text, read once however many rules and walks ask."""

    def __init__(self, src):
        self.src = src
        self.texts = {}
        self.codes = {}
        self.cache = {}
        self.macro_cache = {}
        self.resolved = {}
        self.layers = {}
        self.models = {}
        self.interfaces = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = ''
        return self.texts[path]

    def code(self, path):
        """The file's code, comments and literals blanked."""
        if path not in self.codes:
            self.codes[path] = code_of(self.text(path))
        return self.codes[path]

    def of(self, path):
        """(line, bracket, name, rest of the line) for each include of path."""
        if path not in self.cache:
            found, macros = [], []
            for number, line in enumerate(self.text(path).splitlines(), 1):
                m = INCLUDE.match(line)
                if m:
                    found.append((number, m.group(1), m.group(2), m.group(3)))
                else:
                    m = MACRO_INCLUDE.match(line)
                    if m:
                        macros.append((number, m.group(1)))
            self.cache[path] = found
            self.macro_cache[path] = macros
        return self.cache[path]

    def macros(self, path):
        """(line, text) for each include of path that names a macro instead of a header."""
        self.of(path)
        return self.macro_cache[path]

    def resolve(self, including, name):
        """The project header an include names, or None for a header from outside SRC."""
        key = (including, name)
        if key not in self.resolved:
            self.resolved[key] = None
            for candidate in (os.path.join(self.src, name),
                              os.path.join(os.path.dirname(including), name)):
                candidate = os.path.normpath(candidate)
                if os.path.isfile(candidate) and self.layer_of(candidate):
                    self.resolved[key] = candidate
                    break
        return self.resolved[key]

    def parts(self, path):
        """The folders and name of path under SRC, or () outside SRC."""
        if path not in self.layers:
            relative = os.path.relpath(os.path.abspath(path), os.path.abspath(self.src))
            self.layers[path] = () if relative.startswith('..') else tuple(relative.split(os.sep))
        return self.layers[path]

    def layer_of(self, path):
        """The first folder under SRC that path lies in, or None outside SRC."""
        parts = self.parts(path)
        return parts[0] if len(parts) > 1 else None


def include_chain(includes, path, outside, inside=lambda header: False, memo=None,
                  through=lambda header: True):
    """The chain of includes from path, through project headers (those `through(header)`
    lets it pass), to the first include that `outside(kind, name)` picks among those that are
    not the project's own, or to a project header that `inside(header)` picks; None when there
    is none. A memo kept by the caller for one set of outside, inside and through holds what
    each header leads to, so a header many sources include is walked once."""
    memo = {} if memo is None else memo
    return _walk(includes, path, outside, inside, through, memo, set())[0]


def _walk(includes, path, outside, inside, through, memo, walking):
    """(chain or None, whether the walk met a header still being walked): a header on a
    circle of includes learns its answer only once the circle's first header knows it, so
    only an answer that met none is kept."""
    if path in memo:
        return memo[path], False
    if path in walking:
        return None, True
    walking.add(path)
    result, circled = None, False
    for _, kind, name, _ in includes.of(path):
        header = includes.resolve(path, name)
        if not header:
            if outside(kind, name):
                result = [name]
                break
            continue
        if inside(header):
            result = [name]
            break
        if not through(header):
            continue
        chain, met = _walk(includes, header, outside, inside, through, memo, walking)
        circled = circled or met
        if chain:
            result = [name] + chain
            break
    walking.discard(path)
    if result is not None or not circled:
        memo[path] = result
    return result, circled


def follow(includes, path, chain):
    """The file the last include of a chain from path names."""
    for name in chain:
        path = includes.resolve(path, name) or path
    return path


def never(*_):
    return False


class Rules:
    """The walks every rule makes, each remembered for the whole run."""

    def __init__(self, includes):
        self.includes = includes
        self.widgets = widget_headers()
        self.futures = future_headers()
        self.memos = {}
        self.work = {}

    def chain(self, key, path, outside, inside=never, through=lambda header: True):
        return include_chain(self.includes, path, outside, inside,
                             self.memos.setdefault(key, {}), through)

    def widget_chain(self, path):
        """The chain of includes from path to a Qt Widgets header, or None."""
        return self.chain('widgets', path, lambda kind, name: kind == '<' and (
            name.startswith('QtWidgets') or name in self.widgets))

    def brings_future(self, kind, name):
        return os.path.basename(name).lower() in self.futures

    def future_chain(self, header):
        """The chain from a project header to a QCoro header with the QFuture awaiter, or None."""
        return self.chain('future', header, self.brings_future)

    def system_chain(self, header):
        """The chain from a project header to a system header, or None. An abstract interface
        of a layer doing the Linux work ends the walk: what it includes serves the system's
        implementation behind it, which its includers do not reach."""
        return self.chain('system', header, lambda kind, name: bool(SYSTEM_HEADER.match(name)),
                          through=lambda found: not (
                              self.includes.layer_of(found) in SYSTEM_LAYERS
                              and declares_interface(self.includes, found)))

    def linux_reach(self, path):
        """The chain of includes from the header path, through project headers, to a platform
        header or a system header, or None."""
        return self.chain('linux', path, lambda kind, name: bool(SYSTEM_HEADER.match(name)),
                          lambda header: self.includes.layer_of(header) == 'platform')

    def linux_work(self, header):
        """Why a monitor or platform header declares Linux work (a list of includes that lead
        to Linux), or None when it stays clear of it."""
        if header not in self.work:
            self.work[header] = self._linux_work(header)
        return self.work[header]

    def _linux_work(self, header):
        includes = self.includes
        if includes.layer_of(header) == 'platform':
            return []
        chain = self.linux_reach(header)
        if chain:
            return chain
        source = os.path.splitext(header)[0] + '.cpp'
        if os.path.isfile(source) and not declares_interface(includes, header):
            for _, _, name, _ in includes.of(source):
                found = includes.resolve(source, name)
                if (found and includes.layer_of(found) == 'platform') or \
                        (not found and SYSTEM_HEADER.match(name)):
                    return [os.path.basename(source), name]
        return None

    def does_linux_work(self, header):
        return self.includes.layer_of(header) in WORK_LAYERS and \
            self.linux_work(header) is not None

    def room_chain(self, room, header):
        """The chain from a project header to a header of another screen family than room."""
        return self.chain(('room', room), header, never,
                          lambda found: room_of(self.includes, found) not in (None, room))


def room_of(includes, path):
    """The screen family folder path lies in (src/features/AREA/...), or None."""
    parts = includes.parts(path)
    if len(parts) > 2 and parts[0] == 'features':
        return parts[1]
    return None


def shown_chain(chain):
    return ' -> '.join(chain)


def plain_awaits(rules, path):
    """(line, problem) for each include that brings QCoro's QFuture awaiter, itself or through
    project headers however deep, and gives no reason on its line."""
    found = []
    for number, kind, name, rest in rules.includes.of(path):
        if rest.strip().startswith('//'):
            continue
        header = rules.includes.resolve(path, name)
        if header:
            chain = rules.future_chain(header)
            how = f' (it reaches {shown_chain(chain)})' if chain else None
        else:
            how = '' if rules.brings_future(kind, name) else None
        if how is not None:
            found.append((number, f'"{name}"{how} brings the plain await of a QFuture: a worker '
                          'is awaited through OwnedFuture or OwnedRun, which end the wait when '
                          'its owner goes; the QFuture awaiter only with a comment on the '
                          'including line saying why nothing here has an owner to outlive'))
    return found


POOL_PROBLEM = ('blocking work runs on workerPool() (QtConcurrent::run(&workerPool(), ...), '
                'QtConcurrent::task(...).onThreadPool(workerPool()).spawn()), never on Qt\'s '
                'global pool, whose threads the interface thread waits for when it paints')


def global_pool_work(includes, path):
    """(line, problem) for each piece of work a source starts on Qt's global pool, or could."""
    code = includes.code(path)
    starts = [m.start() for m in GLOBAL_POOL.finditer(code)]
    for m in TASK.finditer(code):
        spawn = SPAWN.search(code, m.end())
        builder = code[m.end():spawn.start() if spawn else len(code)]
        if not ON_WORKER_POOL.search(builder):
            starts.append(m.start())
    return [(code.count('\n', 0, start) + 1, POOL_PROBLEM) for start in sorted(starts)]


def declares_interface(includes, path):
    if path not in includes.interfaces:
        includes.interfaces[path] = bool(PURE_VIRTUAL.search(includes.text(path)))
    return includes.interfaces[path]


def concrete_work(rules, path, who='a screen'):
    """(line, problem) for each include by which a screen (or a header the screens may
    include) reaches a class doing Linux work, itself or through any project header, however
    deep."""
    includes = rules.includes
    found = []
    for number, _, name, _ in includes.of(path):
        header = includes.resolve(path, name)
        if not header:
            continue
        if rules.does_linux_work(header):
            chain = rules.linux_work(header)
        else:
            chain = rules.chain('work', header, never, rules.does_linux_work)
            if not chain:
                continue
            chain = chain + rules.linux_work(follow(includes, header, chain))
        how = f' (it reaches {shown_chain(chain)})' if chain else ''
        found.append((number, f'{who} may not include "{name}"{how}: a screen gets the '
                      'monitor\'s and the platform\'s Linux work through an interface the '
                      'environment hands it'))
    return found


def screen_doors(rules, layers):
    """(path, line, problem) for each include by which a header of the given layers, any of
    which a screen may include, reaches a class doing Linux work: such a header is a door to
    that work for every screen, whether one includes it yet or not."""
    found = []
    for layer in sorted(layers):
        for folder, _, names in os.walk(os.path.join(rules.includes.src, layer)):
            for name in sorted(names):
                if name.endswith(('.h', '.hpp')):
                    header = os.path.join(folder, name)
                    found.extend((header, number, problem) for number, problem in concrete_work(
                        rules, header, 'a header the screens may include'))
    return found


def system_includes(rules, path, deep=True):
    """(line, problem) for each include that brings a system header, itself or (when deep)
    through project headers, however deep."""
    found = []
    for number, _, name, _ in rules.includes.of(path):
        header = rules.includes.resolve(path, name)
        if header:
            chain = rules.system_chain(header) if deep else None
            if not chain:
                continue
            what = f'"{name}" reaches the system header "{chain[-1]}" ({shown_chain(chain)})'
        elif SYSTEM_HEADER.match(name):
            what = f'"{name}" is a system header'
        else:
            continue
        found.append((number, f'{what}: above the layers doing the Linux work, the system is '
                      'reached through platform\'s wrappers, whose headers keep it out'))
    return found


def macro_includes(includes, path):
    """(line, problem) for each include that names a macro instead of a header."""
    return [(number, f'#include {text} names its header through a macro, which no rule can '
             'follow: an include names its header in <...> or "..."')
            for number, text in includes.macros(path)]


def model_types(includes, path):
    """(line, name) for each ...Model type path defines: its class or struct stands first on
    its line, or after a template's head."""
    if path not in includes.models:
        code = includes.code(path)
        found = []
        for m in MODEL_TYPE.finditer(code):
            before = code[code.rfind('\n', 0, m.start()) + 1:m.start()].rstrip()
            if not before or before[-1] in ';{}>':
                found.append((code.count('\n', 0, m.start(1)) + 1, m.group(1)))
        includes.models[path] = found
    return includes.models[path]


def misplaced_models(includes, path):
    """(line, problem) for each ...Model type defined outside its own header."""
    stem, suffix = os.path.splitext(os.path.basename(path))
    return [(number, f'the model {name} lives in its own {name}.h, where the rule on models '
             'keeps it from Qt Widgets')
            for number, name in model_types(includes, path)
            if suffix not in ('.h', '.hpp') or (name != stem and not stem.endswith('Models'))]


def is_model(includes, path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith('Model') or stem.endswith('Models') or bool(model_types(includes, path))


SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


def folder_of(includes, path):
    """(layer, folder) for a file in a folder of a layer (src/LAYER/FOLDER/...), or None."""
    parts = includes.parts(path)
    if len(parts) > 2:
        return parts[0], parts[1]
    return None


class FolderOrder:
    """Which folders of one layer include which, read from every source under SRC/LAYER, so a
    circle is found whichever target's sources close it."""

    def __init__(self, includes, layer):
        self.layer = layer
        # folder -> {sibling folder: first (file, line, name) that includes from it}
        self.edges = {}
        root = os.path.join(includes.src, layer)
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    self._read(includes, os.path.join(folder, name))

    def _read(self, includes, path):
        mine = folder_of(includes, path)
        if not mine:
            return
        out = self.edges.setdefault(mine[1], {})
        for number, _, name, _ in includes.of(path):
            header = includes.resolve(path, name)
            theirs = folder_of(includes, header) if header else None
            if theirs and theirs[0] == self.layer and theirs[1] != mine[1]:
                out.setdefault(theirs[1], (path, number, name))

    def way_back(self, start, goal):
        """The folders on the shortest way from start to goal along includes, or None."""
        came_from = {start: None}
        queue = [start]
        while queue:
            folder = queue.pop(0)
            if folder == goal:
                way = []
                while folder is not None:
                    way.append(folder)
                    folder = came_from[folder]
                return list(reversed(way))
            for sibling in sorted(self.edges.get(folder, {})):
                if sibling not in came_from:
                    came_from[sibling] = folder
                    queue.append(sibling)
        return None


def folder_circles(includes, orders, source):
    """(line, problem) for each include of a sibling folder's header whose folder reaches back
    to the source's own folder."""
    mine = folder_of(includes, source)
    if not mine:
        return []
    layer, folder = mine
    if layer not in orders:
        orders[layer] = FolderOrder(includes, layer)
    order = orders[layer]
    found = []
    for number, _, name, _ in includes.of(source):
        header = includes.resolve(source, name)
        theirs = folder_of(includes, header) if header else None
        if not theirs or theirs[0] != layer or theirs[1] == folder:
            continue
        way = order.way_back(theirs[1], folder)
        if not way:
            continue
        circle = ' -> '.join(f'{layer}/{f}' for f in [folder] + way)
        path, line, back = order.edges[way[-2]][folder]
        where = os.path.relpath(path, os.path.dirname(includes.src))
        found.append((number, f'{layer}/{folder} includes "{name}" from {layer}/{theirs[1]}, '
                      f'which reaches back: {circle} ({where}:{line} includes "{back}"); the '
                      f'folders of a layer sit one above another, so what both need belongs '
                      f'in the lower one'))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--src', required=True)
    parser.add_argument('--layer', required=True)
    parser.add_argument('--may-use', default='')
    parser.add_argument('--stamp', required=True)
    parser.add_argument('sources', nargs='*')
    args = parser.parse_args()

    allowed = {args.layer} | {l for l in args.may_use.split(',') if l}
    layers = {e for e in os.listdir(args.src) if os.path.isdir(os.path.join(args.src, e))}
    includes = Includes(args.src)
    rules = Rules(includes)
    orders = {}
    problems = []
    for source in args.sources:
        shown = os.path.relpath(source, os.path.dirname(args.src))
        room = room_of(includes, source)
        for number, kind, name, _ in includes.of(source):
            header = includes.resolve(source, name)
            top = includes.layer_of(header) if header else name.split('/', 1)[0]
            if top in layers and top not in allowed:
                problems.append(f'{shown}:{number}: the {args.layer} layer may not include '
                                f'"{name}" (it may use: {", ".join(sorted(allowed))})')
            if not room or not header:
                continue
            other = room_of(includes, header)
            chain = [name] if other else rules.room_chain(room, header)
            if other == room or not chain:
                continue
            other = room_of(includes, follow(includes, source, chain))
            how = f' (it reaches {shown_chain(chain[1:])})' if chain[1:] else ''
            problems.append(f'{shown}:{number}: the {room} screens may not include '
                            f'"{name}"{how} from the {other} screens (what two screens share '
                            f'belongs in a lower layer)')
        found = macro_includes(includes, source)
        if args.layer in OWNER_LAYERS:
            found += plain_awaits(rules, source)
        found += global_pool_work(includes, source)
        if args.layer in SCREEN_LAYERS:
            found += concrete_work(rules, source)
        if args.layer not in SYSTEM_LAYERS:
            found += system_includes(rules, source, args.layer not in BUILDER_LAYERS)
        found += misplaced_models(includes, source)
        found += folder_circles(includes, orders, source)
        problems.extend(f'{shown}:{number}: {problem}' for number, problem in sorted(found))
        if is_model(includes, source):
            chain = rules.widget_chain(source)
            if chain:
                problems.append(f'{shown}: a model must not reach Qt Widgets: '
                                + shown_chain(chain))
    if args.layer in SCREEN_LAYERS:
        doors = allowed - WORK_LAYERS - {args.layer}
        problems.extend(f'{os.path.relpath(path, os.path.dirname(args.src))}:{number}: {problem}'
                        for path, number, problem in screen_doors(rules, doors & layers))
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 1
    with open(args.stamp, 'w') as f:
        f.write('checked\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
