#!/usr/bin/env python3
"""Fails the build when a source reaches past its layer.

check-layers.py --src SRC --layer NAME --may-use A,B --stamp FILE SOURCES...

The rules, read from the #include lines alone. An include is a project header wherever it is
found under SRC, whatever its brackets and however it is spelled: <ui/X.h>, "ui/X.h" and
"../ui/X.h" all name the ui layer.
- a source in src/NAME includes project headers only from NAME itself and the layers its
  target links (--may-use, taken from the target's declared dependencies), so a new include
  of a layer the target does not link stops the build instead of linking by accident;
- a model (a file whose name ends in Model or Models) and every project header it includes,
  however deep, stays free of Qt Widgets, so models can be tested and reused without widgets;
- a screen family's folder (src/features/AREA) includes nothing from another family's folder:
  what two screens share lives in a lower layer, so each family can change on its own;
- in the layers of the screens' owners (shell, features) a source awaits a worker through
  OwnedFuture or OwnedRun, which end the wait when the owner goes: a plain co_await of a QFuture
  resumes its frame after its owner is gone. QCoroFuture, which makes that plain form compile,
  is included only with a comment on its line saying why nothing there has an owner to outlive;
- blocking work runs on the application's own worker pool (`workerPool()`), never on Qt's global
  pool: Qt's raster engine hands large fills to the global pool and waits for them on the
  interface thread, so work holding its threads freezes the window, or never ends when it waits
  for a Stop. A `QtConcurrent::run` names its pool, and nothing starts work on the global one;
- a screen (a source in features) gets the monitor's and the platform's Linux work through
  interfaces the environment hands it (core's capability interfaces, AppServices, the screen
  factories), and includes no class that does that work: nothing from platform, and from
  monitor only headers that stay clear of Linux, which a header does not when it, or any
  project header it includes, includes a platform header or a system header, or when its own
  source does; an abstract interface (a header that declares pure virtual members) may keep
  the system's implementation in its source, since a screen reaches only the interface;
- the system's own interfaces (POSIX and Linux: the headers SYSTEM_HEADER names, such as
  <unistd.h>, <fcntl.h> and everything under <sys/...> and <linux/...>) are included only in
  the layers that do the Linux work (SYSTEM_LAYERS: platform's wrappers, the monitor and the
  engine built on them, the helper, and core beneath them); the interface and the services
  above them reach the system through platform;
- a type named ...Model defined in a header lives in its own header named after it (or in a
  file of list models named ...Models), so the rule on models above holds for every model
  type, whatever file would otherwise hold it;
- the folders inside a layer (src/NAME/FOLDER) sit one above another: a source that includes a
  header from a sibling folder which, through any of its files' includes, reaches back to the
  source's own folder closes a circle, and fails naming it. The order comes from the includes
  themselves, read over the whole layer under SRC, so no list is kept by hand.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PLAIN_AWAIT = re.compile(r'^\s*#\s*include\s*<(?:QCoroFuture|qcoro/qcorofuture\.h|QCoro/QCoroFuture)>(.*)$')
OWNER_LAYERS = {'shell', 'features'}
# A QtConcurrent::run whose first argument is not a pool, or work started on Qt's global pool.
GLOBAL_POOL = re.compile(r'QtConcurrent::run\((?!\s*&?\s*workerPool\(\))|'
                         r'QThreadPool::globalInstance\(\)\s*->\s*start\(')
# The screens: they reach Linux work only through interfaces handed in.
SCREEN_LAYERS = {'features'}
# The layers whose classes do Linux work; a screen includes none of platform's, and of the
# monitor's only those that stay clear of Linux.
WORK_LAYERS = {'monitor', 'platform'}
# The layers that may include the system's own headers.
SYSTEM_LAYERS = {'core', 'platform', 'monitor', 'engine', 'helper'}
# POSIX and Linux headers: the C and C++ standard headers (<cerrno>, <ctime>, <csignal> ...)
# are not among them.
SYSTEM_HEADER = re.compile(
    r'^(?:(?:sys|linux|asm|asm-generic|bits|netinet|netinet6|arpa|net|netpacket|xcb|X11|'
    r'systemd|security|selinux)/.*|'
    r'(?:unistd|fcntl|poll|dirent|pwd|grp|mntent|spawn|dlfcn|termios|sched|pthread|semaphore|'
    r'netdb|ifaddrs|syslog|utime|utmp|ftw|fts|glob|libgen|malloc|err|error|shadow|'
    r'aio|mqueue|paths|resolv|elf|link|execinfo|ucontext|wait|libudev|libmount|blkid)\.h)$')
PURE_VIRTUAL = re.compile(r'\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?=\s*0\s*;')
# A class or struct named ...Model as it is defined (not only named ahead of use).
MODEL_TYPE = re.compile(r'^\s*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
                        r'(?:[A-Z][A-Z_]*_EXPORT\s+)?(\w*Model)\b(?!\s*;)')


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


class Includes:
    def __init__(self, src):
        self.src = src
        self.cache = {}

    def of(self, path):
        if path not in self.cache:
            found = []
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            found.append((number, m.group(1), m.group(2)))
            except OSError:
                pass
            self.cache[path] = found
        return self.cache[path]

    def resolve(self, including, name):
        """The project header an include names, or None for a header from outside SRC."""
        for candidate in (os.path.join(self.src, name),
                          os.path.join(os.path.dirname(including), name)):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(candidate) and self.layer_of(candidate):
                return candidate
        return None

    def layer_of(self, path):
        """The first folder under SRC that path lies in, or None outside SRC."""
        relative = os.path.relpath(os.path.abspath(path), os.path.abspath(self.src))
        if relative.startswith('..') or os.sep not in relative:
            return None
        return relative.split(os.sep, 1)[0]


def include_chain(includes, path, outside, inside=lambda header: False, seen=None):
    """The chain of includes from path, through project headers, to the first include that
    `outside(kind, name)` picks among those that are not the project's own, or to a project
    header that `inside(header)` picks; None when there is none."""
    seen = set() if seen is None else seen
    if path in seen:
        return None
    seen.add(path)
    for _, kind, name in includes.of(path):
        header = includes.resolve(path, name)
        if not header:
            if outside(kind, name):
                return [name]
            continue
        if inside(header):
            return [name]
        chain = include_chain(includes, header, outside, inside, seen)
        if chain:
            return [name] + chain
    return None


def widget_chain(includes, widgets, path):
    """The chain of includes from path to a Qt Widgets header, or None."""
    return include_chain(
        includes, path,
        lambda kind, name: kind == '<' and (name.startswith('QtWidgets') or name in widgets))


def room_of(includes, path):
    """The screen family folder path lies in (src/features/AREA/...), or None."""
    relative = os.path.relpath(os.path.abspath(path), os.path.abspath(includes.src))
    parts = relative.split(os.sep)
    if len(parts) > 2 and parts[0] == 'features':
        return parts[1]
    return None


def plain_awaits(path):
    """(line, problem) for each include of QCoroFuture that gives no reason on its line."""
    found = []
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = PLAIN_AWAIT.match(line)
                if m and not m.group(1).strip().startswith('//'):
                    found.append((number, 'a worker is awaited through OwnedFuture or OwnedRun, '
                                  'which end the wait when its owner goes; <QCoroFuture> only '
                                  'with a comment on its line saying why nothing here has an '
                                  'owner to outlive'))
    except OSError:
        pass
    return found


def global_pool_work(path):
    """(line, problem) for each piece of work a source starts on Qt's global pool."""
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            lines = [line.split('//', 1)[0] for line in f]
    except OSError:
        return []
    code = '\n'.join(lines)  # the pool may stand on the line after the call's parenthesis
    return [(code.count('\n', 0, m.start()) + 1,
             'blocking work runs on workerPool() (QtConcurrent::run(&workerPool(), ...)), '
             "never on Qt's global pool, whose threads the interface thread waits for when it "
             'paints')
            for m in GLOBAL_POOL.finditer(code)]


def linux_reach(includes, path):
    """The chain of includes from the header path, through project headers, to a platform
    header or a system header, or None."""
    return include_chain(includes, path, lambda kind, name: bool(SYSTEM_HEADER.match(name)),
                         lambda header: includes.layer_of(header) == 'platform')


def declares_interface(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return bool(PURE_VIRTUAL.search(f.read()))
    except OSError:
        return False


def linux_work(includes, header):
    """Why a monitor or platform header declares Linux work (a list of includes that lead to
    Linux), or None when it stays clear of it."""
    if includes.layer_of(header) == 'platform':
        return []
    chain = linux_reach(includes, header)
    if chain:
        return chain
    source = os.path.splitext(header)[0] + '.cpp'
    if os.path.isfile(source) and not declares_interface(header):
        for _, _, name in includes.of(source):
            found = includes.resolve(source, name)
            if (found and includes.layer_of(found) == 'platform') or \
                    (not found and SYSTEM_HEADER.match(name)):
                return [os.path.basename(source), name]
    return None


def concrete_work(includes, path):
    """(line, problem) for each include by which a screen reaches a class doing Linux work."""
    found = []
    for number, _, name in includes.of(path):
        header = includes.resolve(path, name)
        if not header or includes.layer_of(header) not in WORK_LAYERS:
            continue
        chain = linux_work(includes, header)
        if chain is None:
            continue
        how = f' (it reaches {" -> ".join(chain)})' if chain else ''
        found.append((number, f'a screen may not include "{name}"{how}: it gets the '
                      'monitor\'s and the platform\'s Linux work through an interface the '
                      'environment hands it'))
    return found


def system_includes(includes, path):
    """(line, problem) for each system header a source includes."""
    return [(number, f'"{name}" is a system header: above platform, Linux is reached through '
             'platform\'s wrappers')
            for number, _, name in includes.of(path)
            if not includes.resolve(path, name) and SYSTEM_HEADER.match(name)]


def misplaced_models(path):
    """(line, problem) for each ...Model type a header defines outside its own file."""
    if not path.endswith('.h'):
        return []
    stem = os.path.splitext(os.path.basename(path))[0]
    found = []
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = MODEL_TYPE.match(line)
                if m and m.group(1) != stem and not stem.endswith('Models'):
                    found.append((number, f'the model {m.group(1)} lives in its own '
                                  f'{m.group(1)}.h, where the rule on models keeps it from '
                                  'Qt Widgets'))
    except OSError:
        pass
    return found


def is_model(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.endswith('Model') or stem.endswith('Models')


SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


def folder_of(includes, path):
    """(layer, folder) for a file in a folder of a layer (src/LAYER/FOLDER/...), or None."""
    relative = os.path.relpath(os.path.abspath(path), os.path.abspath(includes.src))
    parts = relative.split(os.sep)
    if len(parts) > 2 and parts[0] != '..':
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
        for number, _, name in includes.of(path):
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
    for number, _, name in includes.of(source):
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
    widgets = widget_headers()
    orders = {}
    problems = []
    for source in args.sources:
        shown = os.path.relpath(source, os.path.dirname(args.src))
        for number, kind, name in includes.of(source):
            header = includes.resolve(source, name)
            top = includes.layer_of(header) if header else name.split('/', 1)[0]
            if top in layers and top not in allowed:
                problems.append(f'{shown}:{number}: the {args.layer} layer may not include '
                                f'"{name}" (it may use: {", ".join(sorted(allowed))})')
            room = room_of(includes, source)
            other = room_of(includes, header) if header else None
            if room and other and other != room:
                problems.append(f'{shown}:{number}: the {room} screens may not include '
                                f'"{name}" from the {other} screens (what two screens share '
                                f'belongs in a lower layer)')
        if args.layer in OWNER_LAYERS:
            problems.extend(f'{shown}:{number}: {problem}'
                            for number, problem in plain_awaits(source))
        problems.extend(f'{shown}:{number}: {problem}'
                        for number, problem in global_pool_work(source))
        if args.layer in SCREEN_LAYERS:
            problems.extend(f'{shown}:{number}: {problem}'
                            for number, problem in concrete_work(includes, source))
        if args.layer not in SYSTEM_LAYERS:
            problems.extend(f'{shown}:{number}: {problem}'
                            for number, problem in system_includes(includes, source))
        problems.extend(f'{shown}:{number}: {problem}'
                        for number, problem in misplaced_models(source))
        problems.extend(f'{shown}:{number}: {problem}'
                        for number, problem in folder_circles(includes, orders, source))
        if is_model(source):
            chain = widget_chain(includes, widgets, source)
            if chain:
                problems.append(f'{shown}: a model must not reach Qt Widgets: '
                                + ' -> '.join(chain))
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 1
    with open(args.stamp, 'w') as f:
        f.write('checked\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
